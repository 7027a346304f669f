// The single failure path of the program: every failure becomes a FatalErrorException carrying
// the catalogue number, the module whose procedure made the failing call, and the raising place's
// fixed code address (raise_places.h). Only the program's top level catches it; it writes the
// report and ends the run.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "runtime/errors/raise_places.h"

namespace mbx {

// The module name as written in the report: always 8 bytes, blank-padded.
std::string_view ModuleName(Module module);

// The two fatal errors that carry no number.
enum class UnnumberedError { kNone, kStringSpace, kStack };

// Deliberately not derived from std::exception: no generic handler may swallow it.
class FatalErrorException {
 public:
  FatalErrorException(int number, UnnumberedError unnumbered, Module module, std::string address)
      : number_(number), unnumbered_(unnumbered), module_(module), address_(std::move(address)) {}

  int number() const { return number_; }  // 1..255; 0 for an unnumbered error
  UnnumberedError unnumbered() const { return unnumbered_; }
  Module module() const { return module_; }
  const std::string& address() const { return address_; }  // "XXXX:XXXX"
  // What the program was doing, in English, for the line on standard error; may be empty.
  const std::string& detail() const { return detail_; }
  void set_detail(std::string detail) { detail_ = std::move(detail); }

 private:
  int number_;
  UnnumberedError unnumbered_;
  Module module_;
  std::string address_;
  std::string detail_;
};

// Stops the run at `place`, with what the program was doing for the diagnostic line (when empty,
// the line says what the number means).
[[noreturn]] void FatalError(const RaisePlace& place, std::string detail = {});
// The same at a place of a routine that several modules call (Module::kCaller): `caller` is the
// module the report names.
[[noreturn]] void FatalError(const RaisePlace& place, Module caller, std::string detail = {});
// Stops the run with `number`, the one FatalErrorNumberFor gives a failed call, at `place`.
[[noreturn]] void FatalError(int number, const FailedCallPlace& place, std::string detail);

// "SSSS:OOOO", the two halves of the address in hexadecimal.
std::string CodeAddress(CallSite where);

// The catalogue message (Shift-JIS) of a fatal error, "(ERR=n)" included.
std::string CatalogueMessage(int number);
std::string CatalogueMessage(const FatalErrorException& error);

// What a fatal error means, in English, for the diagnostic line when nothing more is known.
std::string EnglishMessage(const FatalErrorException& error);

// The report as written to standard output: CR LF, message, CR LF, module line, CR LF.
std::string FatalReport(const FatalErrorException& error);

// Runs `body`; a fatal error it throws, or memory running out (fatal error 7), is handed to
// `handle` inside the handler.
template <typename Body, typename Handle>
void HandleFatalErrors(Body&& body, Handle&& handle) {
  try {
    body();
  } catch (const FatalErrorException& error) {
    handle(error);
  } catch (const std::bad_alloc&) {
    handle(FatalErrorException(7, UnnumberedError::kNone, Module::kMbxorder, "0000:0000"));
  }
}

// Exit status for a run ended by this error: the error number, or 255 for an unnumbered one.
int ExitStatusFor(const FatalErrorException& error);

}  // namespace mbx
