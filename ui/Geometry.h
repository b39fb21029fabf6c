// Where each widget of the window sits, in pixels: one table for the page-building code of
// MainWindow. Every rectangle is in its parent's coordinates, each widget in its page's, but the
// pages, which lie over the tab strip, are given in the tab strip's.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace vantrel::ui {

struct WindowLayout {
  QSize client;     // the fixed size of the window's inside
  QPoint position;  // where the window first opens on the screen
  QRect tabStrip;   // in the window
  QRect page;       // every page, in the tab strip

  struct ResultsPage {
    QRect progressBar;  // the thin strip above the grid
    QRect resultsView;
    QRect exportButton;
    QRect scanButton;
    QRect abortButton;
    QRect exitButton;
  } results;

  struct RangePage {
    QRect startAddressLabel;
    QRect endAddressLabel;
    QRect startAddress;
    QRect addressDash;
    QRect endAddress;
    QRect addButton;
    QRect rangeList;
    QRect deleteButton;
    QRect upButton;
    QRect downButton;
  } range;

  struct VersionPage {
    QRect programPicture;  // the picture is drawn at this rectangle's size
    QRect programName;
    QRect programVersion;
    QRect separator;
  } version;

  struct AboutPage {
    QRect aboutText;
  } about;
};

inline constexpr WindowLayout kLayout{
    .client = {417, 285},
    .position = {194, 107},
    .tabStrip = {8, 8, 401, 273},
    .page = {8, 24, 385, 241},
    .results =
        {
            .progressBar = {8, 5, 369, 7},
            .resultsView = {8, 16, 369, 193},
            .exportButton = {24, 216, 89, 25},
            .scanButton = {176, 216, 57, 25},
            .abortButton = {240, 216, 57, 25},
            .exitButton = {312, 216, 57, 25},
        },
    .range =
        {
            .startAddressLabel = {32, 11, 96, 15},
            .endAddressLabel = {184, 11, 96, 15},
            .startAddress = {24, 30, 129, 25},
            .addressDash = {162, 38, 6, 12},
            .endAddress = {176, 30, 129, 25},
            .addButton = {328, 31, 49, 25},
            .rangeList = {16, 65, 305, 173},
            .deleteButton = {328, 76, 49, 25},
            .upButton = {328, 152, 49, 25},
            .downButton = {328, 184, 49, 25},
        },
    .version =
        {
            .programPicture = {24, 24, 57, 57},
            .programName = {96, 32, 264, 31},
            .programVersion = {96, 88, 143, 20},
            .separator = {24, 168, 337, 2},
        },
    .about =
        {
            .aboutText = {8, 8, 370, 225},
        },
};

}  // namespace vantrel::ui
