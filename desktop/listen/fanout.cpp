/*
 * Passes each message through the stages and then the sinks, group by group, on the caller's
 * thread. Within a group, the order of registration is the order of delivery.
 */
#include "desktop/listen/fanout.h"

namespace ctl {

Fanout::Fanout(LineOutput& output, Options options, std::function<void()> onCount)
    : output_(output), options_(std::move(options)), onCount_(std::move(onCount)) {}

void Fanout::add(Reach reach, MessageSink& sink) {
  switch (reach) {
    case Reach::BeforeOutput: before_.push_back(&sink); break;
    case Reach::ShownApp: shown_.push_back(&sink); break;
    case Reach::EveryApp: every_.push_back(&sink); break;
  }
}

void Fanout::take(Received message) {
  // Numbered from 1 and before the stages, because the artwork store puts the number in its file
  // names.
  message.sequence = ++taken_;
  message.at = std::chrono::system_clock::now();
  for (MessageStage* stage : stages_) stage->prepare(message);
  for (MessageSink* sink : before_) sink->received(message);
  // Decided after the stages and BeforeOutput sinks have run, so --app does not hide a message
  // from them.
  bool shown = !options_.app || message.app == *options_.app;
  bool printed = shown && output_.shows(message);
  if (shown) {
    output_.received(message);
    for (MessageSink* sink : shown_) sink->received(message);
  }
  for (MessageSink* sink : every_) sink->received(message);
  // Last, so every sink has the message before the callback. Only printed messages count: with
  // --count 2 and the second of three filtered out, the third ends it. Later messages take the
  // count below zero, so the callback is not repeated.
  if (printed && options_.count && --*options_.count == 0) onCount_();
}

// What was not understood names no app that --app could match: every sink hears of it.
void Fanout::notUnderstood(const NotUnderstood& message) {
  // No stage runs, and neither the sequence nor --count moves.
  for (MessageSink* sink : before_) sink->notUnderstood(message);
  output_.notUnderstood(message);
  for (MessageSink* sink : shown_) sink->notUnderstood(message);
  for (MessageSink* sink : every_) sink->notUnderstood(message);
}

}  // namespace ctl
