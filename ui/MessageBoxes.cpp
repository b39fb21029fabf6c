#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <new>

#include "io/Cp932.h"
#include "io/Files.h"
#include "net/echo/Prober.h"
#include "ranges/AddressText.h"
#include "ranges/RangeList.h"
#include "scan/ScanDriver.h"
#include "settings/RangeStore.h"

namespace vantrel::ui {
namespace {

void ShowBox(QMessageBox::Icon icon, const char* caption, const std::string& text) {
  QMessageBox box(icon, QString::fromUtf8(caption), QString::fromStdString(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

// The Japanese text an escaped error is shown with, and whether it belongs in a plain box.
struct ErrorBoxText {
  std::string text;
  bool plain = false;
};

std::string ConversionText(const ConversionError& e) {
  if (e.GetReason() == ConversionError::Reason::OctetOutOfRange)
    return "'" + e.Text() + "' は 0 から 255 までの整数値ではありません。";
  return "'" + e.Text() + "' は有効な整数値ではありません。";
}

ErrorBoxText DescribeError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const RangeItemError& e) {
    // Which item of the list, counted from 1, and its text, so that it can be found and fixed.
    return {std::to_string(e.Index() + 1) + " 番目の範囲「" + e.Entry() + "」を読めません。\n" + ConversionText(e)};
  } catch (const ConversionError& e) {
    return {ConversionText(e)};
  } catch (const StoredCountError& e) {
    return {"IpAddCount=" + std::to_string(e.Count()) + " は、一覧に入る範囲の数 (最大 " +
            std::to_string(kMostStoredItems) + ") を超えています。"};
  } catch (const ListIndexError& e) {
    return {"リストのインデックスが範囲を超えています (" + std::to_string(e.Index()) + ")。"};
  } catch (const FileError& e) {
    return {"ファイルの読み書きに失敗しました。\n" + std::string(e.what())};
  } catch (const EncodingError& e) {
    return {"シフトJIS (CP932) で表せない文字があります。\n" + std::string(e.what())};
  } catch (const IcmpUnavailable& e) {
    return {e.what(), true};
  } catch (const std::bad_alloc&) {
    return {"メモリが不足しています。"};
  } catch (const std::exception& e) {
    return {e.what()};
  } catch (...) {
    return {"不明なエラーが発生しました。"};
  }
}

}  // namespace

void QtMessageBoxes::ShowError(const std::string& text) {
  ShowBox(QMessageBox::Critical, kErrorCaption, text);
}

void QtMessageBoxes::ShowException(const std::string& text) {
  ShowBox(QMessageBox::Critical, kApplicationTitle, text);
}

void QtMessageBoxes::ShowMessage(const std::string& text) {
  ShowBox(QMessageBox::NoIcon, kApplicationTitle, text);
}

void ShowApplicationError(MessageBoxes& boxes, std::exception_ptr error, const std::string& note) {
  ErrorBoxText box = DescribeError(error);
  if (!note.empty()) box.text += "\n" + note;
  if (box.plain) {
    boxes.ShowMessage(box.text);
  } else {
    boxes.ShowException(box.text);
  }
}

}  // namespace vantrel::ui
