#include "runtime/errors/fatal_error.h"

#include <array>
#include <cstdio>
#include <utility>

namespace mbx {
namespace {

struct CatalogueEntry {
  int number;
  const char* text;  // Shift-JIS, without the "(ERR=n)" suffix
};

// The message catalogue, in Shift-JIS.
constexpr CatalogueEntry kCatalogue[] = {
      {5, "\x88\xF8\x90\x94\x82\xAA\x8B\x96\x82\xB3\x82\xEA\x82\xE9\x94\xCD\x88\xCD\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},  // 引数が許される範囲ではありません
      {6, "\x8Cv\x8EZ\x8C\x8B\x89\xCA\x82\xAA\x83I\x81[\x83o\x81[\x83t\x83\x8D\x81[\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},  // 計算結果がオーバーフローしました
      {7, "\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},  // メモリが足りません
      {9, "\x94z\x97\xF1\x82\xCC\x93Y\x8E\x9A\x82\xAA\x8B\x96\x82\xB3\x82\xEA\x82\xE9\x94\xCD\x88\xCD\x82\xC9\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},  // 配列の添字が許される範囲にありません
      {10, "\x90\xE9\x8C\xBE\x82\xCC\x8F\x64\x95\xA1\x82\xCD\x8B\x96\x82\xB3\x82\xEA\x82\xDC\x82\xB9\x82\xF1"},  // 宣言の重複は許されません
      {11, "0 \x82\xC5\x8F\x9C\x8EZ\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},  // 0 で除算しました
      {13, "\x95\xCF\x90\x94,\x8E\xAE\x82\xCC\x8C^\x82\xAA\x88\xEA\x92v\x82\xB5\x82\xDC\x82\xB9\x82\xF1"},  // 変数,式の型が一致しません
      {14, "\x95\xB6\x8E\x9A\x97\xCC\x88\xE6\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},  // 文字領域が足りません
      {16, "\x95\xB6\x8E\x9A\x8E\xAE\x82\xAA\x95\xA1\x8EG\x82\xB7\x82\xAC\x82\xDC\x82\xB7"},  // 文字式が複雑すぎます
      {24, "\x83\x66\x83o\x83\x43\x83X\x82\xA9\x82\xE7\x89\x9E\x93\x9A\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},  // デバイスから応答がありません
      {25, "\x83\x66\x83o\x83\x43\x83X\x82\xAA\x88\xD9\x8F\xED\x82\xC5\x82\xB7"},  // デバイスが異常です
      {27, "\x97p\x8E\x86\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},  // 用紙がありません
      {51, "\x93\xE0\x95\x94\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},  // 内部エラーが発生しました
      {52, "\x83t\x83@\x83\x43\x83\x8B\x96\xBC\xA5\x83t\x83@\x83\x43\x83\x8B\x94\xD4\x8D\x86\x82\xAA\x95s\x93K\x90\xD8\x82\xC5\x82\xB7"},  // ファイル名･ファイル番号が不適切です
      {53, "\x83t\x83@\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},  // ファイルが見つかりません
      {54, "\x83t\x83@\x83\x43\x83\x8B\x83\x82\x81[\x83h\x82\xAA\x95s\x93K\x90\xD8\x82\xC5\x82\xB7"},  // ファイルモードが不適切です
      {57, "I/O \x83\x66\x83o\x83\x43\x83X \x82\xC9\x88\xD9\x8F\xED\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7"},  // I/O デバイス に異常があります
      {58, "\x8A\xF9\x82\xC9\x83t\x83@\x83\x43\x83\x8B\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB7"},  // 既にファイルが存在します
      {59, "\x83\x8C\x83R\x81[\x83h\x92\xB7\x82\xAA\x95s\x93K\x90\xD8\x82\xC5\x82\xB7"},  // レコード長が不適切です
      {61, "\x83\x66\x83\x42\x83X\x83N\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDE\x83X\x83y\x81[\x83X\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},  // ディスクに書き込むスペースがありません
      {62, "\x83t\x83@\x83\x43\x83\x8B\x82\xCC\x8FI\x82\xED\x82\xE8\x82\xC9\x92\x42\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},  // ファイルの終わりに達しました
      {63, "\x83\x8C\x83R\x81[\x83h\x94\xD4\x8D\x86\x82\xAA\x95s\x93K\x90\xD8\x82\xC5\x82\xB7"},  // レコード番号が不適切です
      {64, "\x83t\x83@\x83\x43\x83\x8B\x96\xBC\x82\xAA\x95s\x93K\x90\xD8\x82\xC5\x82\xB7"},  // ファイル名が不適切です
      {67, "\x83t\x83@\x83\x43\x83\x8B\x82\xAA\x91\xBD\x82\xB7\x82\xAC\x82\xDC\x82\xB7"},  // ファイルが多すぎます
      {68, "\x83\x66\x83o\x83\x43\x83X\x82\xAA\x8F\x80\x94\xF5\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1"},  // デバイスが準備されていません
      {69, "\x92\xCA\x90M\x97p\x83o\x83\x62\x83t\x83@\x82\xAA\x83I\x81[\x83o\x81[\x83t\x83\x8D\x81[\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},  // 通信用バッファがオーバーフローしました
      {70, "\x83t\x83@\x83\x43\x83\x8B\xA5\x83\x66\x83\x42\x83X\x83N\x82\xAA\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x8B\xD6\x8E~\x82\xC5\x82\xB7"},  // ファイル･ディスクが書き込み禁止です
      {71, "\x83\x66\x83\x42\x83X\x83N\x82\xAA\x8F\x80\x94\xF5\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1"},  // ディスクが準備されていません
      {72, "\x83\x66\x83\x42\x83X\x83N\x82\xAA\x88\xD9\x8F\xED\x82\xC5\x82\xB7"},  // ディスクが異常です
      {73, "\x8C\xBB\x8D\xDD\x83T\x83|\x81[\x83g\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1"},  // 現在サポートされていません
      {74, "\x83\x66\x83\x42\x83X\x83N\x8A\xD4\x82\xC5\x82\xCC\x96\xBC\x91O\x82\xCC\x95\xCF\x8DX\x82\xCD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"},  // ディスク間での名前の変更はできません
      {75, "\x83p\x83X\x96\xBC\x82\xAA\x95s\x93K\x90\xD8\x82\xC5\x82\xB7"},  // パス名が不適切です
      {76, "\x83p\x83X\x96\xBC\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},  // パス名が見つかりません
};

// 未定義のエラーが発生しました(ERR=??)
constexpr char kUndefinedMessage[] =
"\x96\xA2\x92\xE8\x8B`\x82\xCC\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD(ERR=?\?)";
// 文字列領域が不正です
constexpr char kStringSpaceMessage[] =
"\x95\xB6\x8E\x9A\x97\xF1\x97\xCC\x88\xE6\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7";
// スタック領域が足りません
constexpr char kStackMessage[] =
"\x83X\x83^\x83\x62\x83N\x97\xCC\x88\xE6\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1";

}  // namespace

std::string_view ModuleName(Module module) {
  switch (module) {
    case Module::kMbxorder: return "MBXORDER";
    case Module::kSFdev: return "S_FDEV  ";
    case Module::kSDate: return "S_DATE  ";
    case Module::kSTime: return "S_TIME  ";
    case Module::kSStr: return "S_STR   ";
    case Module::kArg: return "ARG     ";
    case Module::kCaller: break;
  }
  return "MBXORDER";
}

std::string CodeAddress(CallSite where) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(where.segment()), static_cast<unsigned>(where.offset()));
  return text;
}

namespace {

[[noreturn]] void Raise(int number, Module module, CallSite where, std::string detail) {
  FatalErrorException error(number, UnnumberedError::kNone, module, CodeAddress(where));
  error.set_detail(std::move(detail));
  throw error;
}

}  // namespace

void FatalError(const RaisePlace& place, std::string detail) {
  // A routine of several modules' names the caller's: FatalError(place, caller, ...).
  const Module module = place.module == Module::kCaller ? Module::kMbxorder : place.module;
  Raise(place.number, module, place.where, std::move(detail));
}

void FatalError(const RaisePlace& place, Module caller, std::string detail) {
  Raise(place.number, caller, place.where, std::move(detail));
}

void FatalError(int number, const FailedCallPlace& place, std::string detail) {
  Raise(number, Module::kMbxorder, place.where, std::move(detail));
}

std::string CatalogueMessage(int number) {
  for (const CatalogueEntry& entry : kCatalogue) {
    if (entry.number == number) {
      return std::string(entry.text) + "(ERR=" + std::to_string(number) + ")";
    }
  }
  return kUndefinedMessage;
}

std::string EnglishMessage(const FatalErrorException& error) {
  switch (error.unnumbered()) {
    case UnnumberedError::kStringSpace: return "string space corrupted";
    case UnnumberedError::kStack: return "out of stack space";
    case UnnumberedError::kNone: break;
  }
  switch (error.number()) {
    case 5: return "argument out of range";
    case 6: return "overflow";
    case 7: return "out of memory";
    case 13: return "type mismatch";
    case 53: return "file not found";
    case 57: return "input or output error";
    case 58: return "file already exists";
    case 61: return "disk full";
    case 62: return "read past the end of a file";
    case 63: return "bad record number";
    case 64: return "bad file name";
    case 67: return "too many open files";
    case 70: return "the file or disk is write-protected, locked or in use";
    case 74: return "rename across disks";
    case 75: return "access denied";
    case 76: return "path not found";
    default: return "fatal error";
  }
}

std::string CatalogueMessage(const FatalErrorException& error) {
  switch (error.unnumbered()) {
    case UnnumberedError::kStringSpace: return kStringSpaceMessage;
    case UnnumberedError::kStack: return kStackMessage;
    case UnnumberedError::kNone: break;
  }
  return CatalogueMessage(error.number());
}

std::string FatalReport(const FatalErrorException& error) {
  std::string report = "\r\n";
  report += CatalogueMessage(error);
  report += "\r\nmodule=";
  report += ModuleName(error.module());
  report += " at address ";
  report += error.address();
  report += "\r\n";
  return report;
}

int ExitStatusFor(const FatalErrorException& error) {
  return error.unnumbered() == UnnumberedError::kNone ? error.number() : 255;
}

}  // namespace mbx
