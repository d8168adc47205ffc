/*
 * Prints each received message as one line, in words, as JSON or through a template; each format
 * is a class behind LineOutput, made by a factory function at the end. Received messages go
 * through printLine(), and those not understood through listenWarning(), except in JSON, which
 * prints both.
 */
#include "sim/ctl/output_sinks.h"

#include <cstdio>

#include "sim/ctl/message_text.h"

namespace ctl {

namespace {

// Writing by length keeps a line whole even if it holds a NUL. The flush lets a reader at the
// other end of a pipe see the line now, not when stdio's buffer fills.
void printLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class HumanOutput final : public LineOutput {
public:
  bool shows(const Received&) const override { return true; }
  void received(const Received& message) override { printLine(humanLine(message)); }
  void notUnderstood(const NotUnderstood& message) override { listenWarning(humanLine(message)); }
};

class JsonOutput final : public LineOutput {
public:
  bool shows(const Received&) const override { return true; }
  void received(const Received& message) override { printLine(jsonLine(message)); }
  void notUnderstood(const NotUnderstood& message) override { printLine(jsonLine(message)); }
};

class TemplateOutput final : public LineOutput {
public:
  explicit TemplateOutput(LineTemplate format) : format_(std::move(format)) {}
  bool shows(const Received& message) const override { return format_.prints(message); }
  void received(const Received& message) override {
    // The same test as shows(), so a count made with it matches the lines printed.
    if (shows(message)) printLine(format_.render(message));
  }
  void notUnderstood(const NotUnderstood& message) override { listenWarning(humanLine(message)); }

private:
  LineTemplate format_;
};

}  // namespace

void listenWarning(const std::string& line) {
  std::fputs(("pelquinctl: listen: " + line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

std::unique_ptr<LineOutput> humanOutput() { return std::make_unique<HumanOutput>(); }
std::unique_ptr<LineOutput> jsonOutput() { return std::make_unique<JsonOutput>(); }
std::unique_ptr<LineOutput> templateOutput(LineTemplate format) {
  return std::make_unique<TemplateOutput>(std::move(format));
}

}  // namespace ctl
