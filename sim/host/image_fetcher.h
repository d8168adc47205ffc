// The host's image fetcher ("GPMImageFetcher") and operation sequences
// ("GPMOperationSequence", made with +new; they order nothing here).
//
//   -fetchImageWithURL:size:quality:operationSequence:completionHandler:
//       "@@:@{CGSize=dd}q@@?"
//
// A fetch reads the PNG that the file URL names, scales it to the size asked for and
// calls the completion with the UIImage, or with null when the URL is no file URL or
// the file is missing or no PNG. It returns at once: a small pool of worker threads
// does the reading and calls the completion there, after the artwork's fetch delay.
// Recently decoded covers are kept in memory, as the app's own fetcher keeps them, and
// used while their file holds the same bytes (artwork_cache.h).
// The result of the fetch method is the operation sequence it was given.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/runtime/class.h"

namespace host {

class EventLog;  // event_log.h; only its writers need the JSON it takes

inline constexpr const char* kImageFetcherClassName = "GPMImageFetcher";
inline constexpr const char* kOperationSequenceClassName = "GPMOperationSequence";

void registerImageFetcherClasses();

// A fetcher with `workers` threads, recording each fetch in `log`.
objc::Id makeImageFetcher(std::shared_ptr<EventLog> log, int workers);
// How long fetching the artwork at `url` takes; the last setting for a URL holds.
void setFetchDelay(id fetcher, const std::string& url, std::int64_t milliseconds);
// Waits, for at most `within`, for the fetches asked for to deliver (their completions,
// and the library's sends in them, included); the number still unfinished then.
std::size_t finishImageFetches(id fetcher, std::chrono::milliseconds within);
// Joins the workers; fetches still waiting are dropped without their completion. The
// host calls this before it exits.
void shutDownImageFetcher(id fetcher);

}  // namespace host
