/*
 * Turns an escaped exception into Japanese text and shows it in a modal box. ShowApplicationError
 * passes the exception to DescribeError, which rethrows it, sorts it by type and builds the text
 * with the helpers for conversion and file errors. The text then goes to one of two methods of the
 * MessageBoxes it was given. The Qt implementation sends its three kinds of box through ShowBox,
 * so they differ only in icon and caption.
 */
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <cerrno>
#include <cstring>
#include <new>

#include "io/Cp932.h"
#include "io/Files.h"
#include "net/seams/Prober.h"
#include "ranges/AddressText.h"
#include "ranges/RangeList.h"
#include "scan/ScanDriver.h"
#include "settings/RangeStore.h"

namespace vantrel::ui {
namespace {

// Returns only once the box is closed; exec() runs a nested event loop, so timers and queued
// signals are still handled meanwhile. With no active window the box has no parent.
void ShowBox(QMessageBox::Icon icon, const char* caption, const std::string& text) {
  QMessageBox box(icon, QString::fromUtf8(caption), QString::fromStdString(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

// The Japanese text an escaped error is shown with, and whether it belongs in a plain box.
struct ErrorBoxText {
  std::string text;
  // True sends the text to ShowMessage, without the error icon; the handlers that leave it out
  // keep false.
  bool plain = false;
};

// An out-of-range octet with the text "300" gives "'300' は 0 から 255 までの整数値ではありません。"; any other
// reason gets the general sentence about an invalid integer.
std::string ConversionText(const ConversionError& e) {
  if (e.GetReason() == ConversionError::Reason::OctetOutOfRange)
    return "'" + e.Text() + "' は 0 から 255 までの整数値ではありません。";
  return "'" + e.Text() + "' は有効な整数値ではありません。";
}

// The system's reason in Japanese for the cases a person can act on; the system's own text for
// the rest.
std::string SystemReason(int error) {
  switch (error) {
    case ENOSPC:
      return "ディスクの空き容量が足りません";
    case EDQUOT:
      return "ディスクの使用量が上限 (クォータ) を超えています";
    case EACCES:
    case EPERM:
      return "アクセスが許可されていません";
    case EROFS:
      return "読み取り専用の場所です";
    case ENOENT:
      return "そのファイルまたはフォルダーはありません";
    case ENOTDIR:
      return "パスの途中にフォルダーでないものがあります";
    case EISDIR:
      return "ファイルではなくフォルダーです";
    case ENAMETOOLONG:
      return "名前が長すぎます";
    case EFBIG:
      return "ファイルが大きすぎます";
    case EIO:
      return "入出力エラーが起きました";
    case EMFILE:
    case ENFILE:
      return "開いているファイルが多すぎます";
    case ETXTBSY:
      return "実行中のプログラムのファイルです";
    default:
      // Copied into the returned std::string at once, since a later strerror call may overwrite
      // the buffer.
      return std::strerror(error);
  }
}

// "「path」に書き込めません: reason。"
std::string FileErrorText(const FileError& e) {
  // For a "write" that failed on /a/b with ENOSPC the result is "「/a/b」に書き込めません:
  // ディスクの空き容量が足りません。".
  const std::string path = "「" + e.Path().string() + "」";
  std::string what;
  if (e.Action() == "read") {
    what = path + "を読めません";
  } else if (e.Action() == "write") {
    what = path + "に書き込めません";
  } else if (e.Action() == "create the folder") {
    what = "フォルダー" + path + "を作れません";
  } else {
    // An action without a Japanese sentence here falls back to the exception's own text, and the
    // system reason is not added.
    return e.what();
  }
  return what + ": " + SystemReason(e.ErrorNumber()) + "。";
}

// Rethrowing lets the catch clauses sort the error by its real type. They are tried from top to
// bottom, so the handlers for special types must stay above those for their bases: RangeItemError
// above ConversionError, or the item's number would be lost, and std::exception near the end.
// `error` must not be null, as std::rethrow_exception requires.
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
    return {"ファイルの読み書きに失敗しました。\n" + FileErrorText(e)};
  } catch (const LinkLost& e) {
    // After the rows: what was found before the link went away is listed.
    if (e.GetReason() == LinkLost::Reason::Down)
      return {"探索中にネットワーク接続 " + e.InterfaceName() +
              " が切れ、時間切れまでに戻らなかったため、この範囲の探索を途中で終えました。\n"
              "それまでに応答したアドレスは一覧にあります。"};
    // Reached for every reason other than Down.
    return {"探索中にこのコンピュータのアドレス " + e.Address().ToString() + " が " + e.InterfaceName() +
            " から外されたため、この範囲の探索を途中で終えました。\n"
            "それまでに応答したアドレスは一覧にあります。"};
  } catch (const EncodingError& e) {
    return {"シフトJIS (CP932) で表せない文字があります。\n" + std::string(e.what())};
  } catch (const IcmpUnavailable& e) {
    return {e.what(), true};
  } catch (const std::bad_alloc&) {
    return {"メモリが不足しています。"};
  } catch (const std::exception& e) {
    return {e.what()};
  } catch (...) {
    // A thrown value not derived from std::exception carries no text that could be read here.
    return {"不明なエラーが発生しました。"};
  }
}

}  // namespace

void QtMessageBoxes::ShowError(const std::string& text) { ShowBox(QMessageBox::Critical, kErrorCaption, text); }

void QtMessageBoxes::ShowException(const std::string& text) { ShowBox(QMessageBox::Critical, kApplicationTitle, text); }

void QtMessageBoxes::ShowMessage(const std::string& text) { ShowBox(QMessageBox::NoIcon, kApplicationTitle, text); }

void ShowApplicationError(MessageBoxes& boxes, std::exception_ptr error, const std::string& note) {
  ErrorBoxText box = DescribeError(error);
  // Added before the box is chosen, so the note shows in the plain box as well as in the error
  // box.
  if (!note.empty()) box.text += "\n" + note;
  if (box.plain) {
    boxes.ShowMessage(box.text);
  } else {
    boxes.ShowException(box.text);
  }
}

}  // namespace vantrel::ui
