/*
 * Gives listen its three forms of output behind one interface. Each factory returns a subclass
 * that formats a message in received() and hands the finished text to printLine, which passes it
 * to the StdoutWriter; the writer adds the newline.
 */
#include "desktop/output/output_sinks.h"

#include <cstdio>

#include "desktop/output/message_text.h"

namespace ctl {

namespace {

// Every output prints through the one writer, so that each waits for its reader alike.
class PrintingOutput : public LineOutput {
public:
  explicit PrintingOutput(StdoutWriter& out) : out_(out) {}

protected:
  void printLine(const std::string& line) { out_.writeLine(line); }

private:
  // Borrowed: the writer must outlive the outputs made on it.
  StdoutWriter& out_;
};

class HumanOutput final : public PrintingOutput {
public:
  using PrintingOutput::PrintingOutput;
  bool shows(const Received&) const override { return true; }
  void received(const Received& message) override { printLine(humanLine(message)); }
  void notUnderstood(const NotUnderstood& message) override { listenWarning(humanLine(message)); }
};

class JsonOutput final : public PrintingOutput {
public:
  using PrintingOutput::PrintingOutput;
  bool shows(const Received&) const override { return true; }
  void received(const Received& message) override { printLine(jsonLine(message)); }
  void notUnderstood(const NotUnderstood& message) override { printLine(jsonLine(message)); }
};

// Owns its template, moved in through the factory.
class TemplateOutput final : public PrintingOutput {
public:
  TemplateOutput(LineTemplate format, StdoutWriter& out) : PrintingOutput(out), format_(std::move(format)) {}
  bool shows(const Received& message) const override { return format_.prints(message); }
  void received(const Received& message) override {
    // The same test as shows(), so the lines printed agree with those --count counts, even if the
    // caller did not ask first.
    if (shows(message)) printLine(format_.render(message));
  }
  // A template renders received messages only, so this one is told in the human wording.
  void notUnderstood(const NotUnderstood& message) override { listenWarning(humanLine(message)); }

private:
  LineTemplate format_;
};

}  // namespace

std::unique_ptr<LineOutput> humanOutput(StdoutWriter& out) { return std::make_unique<HumanOutput>(out); }
std::unique_ptr<LineOutput> jsonOutput(StdoutWriter& out) { return std::make_unique<JsonOutput>(out); }
std::unique_ptr<LineOutput> templateOutput(LineTemplate format, StdoutWriter& out) {
  return std::make_unique<TemplateOutput>(std::move(format), out);
}

}  // namespace ctl
