#!/usr/bin/env python3
"""The table of bench/run: each measure beside its baseline, from one run's results.

    table.py RESULTS_DIR

RESULTS_DIR holds the Google Benchmark JSON of the dispatch, png, library and overlay suites
(medians of their repetitions) and system.jsonl from system_bench.
"""
import json
import os
import platform
import subprocess
import sys


def medians(path):
    """Median per benchmark: CPU time for in-process work, manual (wall) time where the
    benchmark timed its own iterations; in nanoseconds. Counters ride along."""
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median" or b.get("error_occurred"):
            continue
        name = b["run_name"].split("/")[0]
        manual = "manual_time" in b["run_name"]
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        out[name] = dict(b, ns=(b["real_time"] if manual else b["cpu_time"]) * scale)
    return out


def need(table, name, suite):
    if name not in table:
        sys.exit(f"table.py: {name} is missing from the {suite} results (it failed or was skipped)")
    return table[name]


def machine():
    model = platform.processor() or "unknown"
    try:
        for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
            if line.startswith("Model name:"):
                model = line.split(":", 1)[1].strip()
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} cores"


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    results = sys.argv[1]
    dispatch = medians(os.path.join(results, "dispatch.json"))
    png = medians(os.path.join(results, "png.json"))
    library = medians(os.path.join(results, "library.json"))
    overlay = medians(os.path.join(results, "overlay.json"))
    system = {}
    with open(os.path.join(results, "system.jsonl")) as f:
        for line in f:
            record = json.loads(line)
            system[record["measure"]] = record

    send = need(dispatch, "CachedSend", "dispatch")["ns"]
    # Rows 2 and 3 count in the library suite's own cached send, whose repetitions are
    # interleaved with theirs: the dispatch suite runs minutes apart, under other load.
    unit = need(library, "CachedSend", "library")["ns"]
    virtual = need(dispatch, "VirtualCall", "dispatch")["ns"]
    unhooked = need(library, "UnhookedUpdate", "library")["ns"]
    unchanged = need(library, "HookedUpdateUnchanged", "library")["ns"] - unhooked
    new_next = need(library, "HookedUpdateNewNext", "library")["ns"] - unhooked
    no_next = need(library, "NoNextTrackMessage", "library")["ns"]
    no_service = need(library, "NoNextTrackNoService", "library")["ns"]
    bare_send = need(library, "BareOneWaySend", "library")["ns"]
    ours_png = need(png, "UIImagePNGRepresentation60", "png")
    libpng = need(png, "LibpngSimplified60", "png")
    encode_us = ours_png["ns"] / 1e3
    instructions = {}
    if os.path.exists(os.path.join(results, "instructions.json")):
        with open(os.path.join(results, "instructions.json")) as f:
            instructions = json.load(f)
    latency, throughput, memory, queue = system["latency"], system["throughput"], system["memory"], system["queue"]

    page_load_us = need(overlay, "OverlayPageLoad", "overlay")["ns"] / 1e3
    to_pages_us = need(overlay, "OverlayEventTo10", "overlay")["ns"] / 1e3
    no_pages_us = need(overlay, "OverlayEventNoPages", "overlay")["ns"] / 1e3
    per_page_us = (to_pages_us - no_pages_us) / 10

    png_time = ours_png["ns"] / libpng["ns"]
    png_size = ours_png["bytes"] / libpng["bytes"]
    e2e_ratio = latency["system_median_us"] / latency["bare_median_us"]
    rate_ratio = throughput["system_per_s"] / throughput["bare_per_s"]
    nothing_lost = all(throughput[k] == 0 for k in ("system_lost", "bare_lost", "system_wrong", "bare_wrong"))
    tried = "/".join(str(n) for n in throughput["streams_tried"])

    def spread(rates):
        return ", ".join(f"{n}: {min(r) / 1e3:.1f}-{max(r) / 1e3:.1f}k"
                         for n, r in zip(throughput["streams_tried"], rates))

    host_growth = memory["host_after_kib"] - memory["host_before_kib"]
    service_growth = memory["service_after_kib"] - memory["service_before_kib"]
    queue_latency = queue["long_median_us"] / queue["short_median_us"]
    queue_cpu = queue["long_cpu_us"] / queue["short_cpu_us"]

    def counted(name):
        """A row's added instructions a call, in cached sends' instructions; the verdict's
        figure, since it does not move with load. None without a count."""
        if not instructions:
            return None
        added = instructions[name] - instructions["UnhookedUpdate"]
        return added, added / instructions["CachedSend"]

    def in_sends(name, timed, target):
        by_count = counted(name)
        if by_count is None:
            return f"{timed:.1f} sends in time, no instruction count ({verdict(timed <= target)})"
        added, sends = by_count
        return (f"{sends:.1f} sends in instructions ({added:.0f} against {instructions['CachedSend']:.0f}), "
                f"{timed:.1f} in time ({verdict(sends <= target)})")

    rows = [
        ("1. cached send vs C++ virtual call",
         f"{send:.2f} ns", f"{virtual:.2f} ns", f"{send / virtual:.2f}x ({verdict(send / virtual <= 3)})", "<= 3x"),
        ("2. hooked updatePlayState, next track unchanged: added time",
         f"{unchanged:.1f} ns", f"1 cached send, {unit:.2f} ns",
         in_sends("HookedUpdateUnchanged", unchanged / unit, 12), "<= 12 sends (in instructions)"),
        ("3. new next track, host thread up to the fetch request's return: added time",
         f"{new_next:.0f} ns", f"1 cached send, {unit:.2f} ns",
         in_sends("HookedUpdateNewNext", new_next / unit, 40), "<= 40 sends (in instructions)"),
        ("4. no-next-track message on the host's thread",
         f"{no_next / 1e3:.2f} us", f"bare sd-bus one-way send + bounded flush, {bare_send / 1e3:.2f} us",
         f"{no_next / bare_send:.2f}x ({verdict(no_next / bare_send <= 1.5)})", "<= 1.5x"),
        ("4b. no-next-track message on the host's thread, no service running",
         f"{no_service / 1e3:.2f} us", f"row 4's bare send, {bare_send / 1e3:.2f} us; row 4, {no_next / 1e3:.2f} us",
         f"{no_service / bare_send:.2f}x the bare send, {no_service / no_next:.2f}x row 4 "
         f"({verdict(no_service <= 1.2 * no_next)})", "<= 1.2x row 4"),
        ("5. UIImagePNGRepresentation, 60x60 natural image",
         f"{encode_us:.0f} us, {ours_png['bytes']:.0f} bytes",
         f"libpng simplified writer, defaults: {libpng['ns'] / 1e3:.0f} us, {libpng['bytes']:.0f} bytes",
         f"{png_time:.2f}x time, {png_size:.2f}x size ({verdict(png_time <= 0.35 and png_size <= 1.3)})",
         "<= 0.35x time at <= 1.3x size"),
        ("6. end to end: queue change to the service's printed announcement",
         f"median {latency['system_median_us']:.0f} us, p99 {latency['system_p99_us']:.0f} us",
         f"bare pipeline (read and decode the same cover, encode it as the library does, one sd-bus one-way "
         f"message to another process): median {latency['bare_median_us']:.0f} us, p99 {latency['bare_p99_us']:.0f} us",
         f"{e2e_ratio:.2f}x ({verdict(e2e_ratio <= 2)})", "median <= 2x"),
        ("7. throughput, content checked",
         f"{throughput['system_per_s']:.0f} announcements/s, best at {throughput['system_streams']} apps "
         f"of {tried} x{throughput['repeats']} ({spread(throughput['system_per_s_tried'])}); "
         f"{throughput['system_lost']} lost, {throughput['system_wrong']} wrong",
         f"bare sd-bus one-way messages of the same size: {throughput['bare_per_s']:.0f}/s, best at "
         f"{throughput['bare_streams']} senders ({spread(throughput['bare_per_s_tried'])}); "
         f"{throughput['bare_lost']} lost, {throughput['bare_wrong']} wrong",
         f"{rate_ratio:.2f}x ({verdict(rate_ratio >= 0.5 and nothing_lost)})", ">= 0.5x, nothing lost or wrong"),
        ("8. resident growth over queue changes after warm-up, a new track and cover each",
         f"host {host_growth} KiB, service {service_growth} KiB over {memory['changes']:,} changes",
         f"host {memory['host_before_kib']} KiB, service {memory['service_before_kib']} KiB after "
         f"{memory['warmup']:,} changes of warm-up",
         f"{verdict(host_growth < 1024 and service_growth < 1024)}", "< 1 MiB each"),
        (f"9. queue change at {queue['long_tracks']:,} tracks",
         f"median {queue['long_median_us']:.0f} us, host {queue['long_cpu_us']:.0f} us of CPU per change",
         f"the same changes at {queue['short_tracks']} tracks, in turns: median {queue['short_median_us']:.0f} us, "
         f"{queue['short_cpu_us']:.0f} us of CPU",
         f"{queue_latency:.2f}x latency, {queue_cpu:.2f}x CPU ({verdict(queue_latency <= 1.2 and queue_cpu <= 1.2)})",
         "<= 1.2x"),
        ("overlay: a page load (/, /status.json, the cover, /events to its first event), the listener's CPU",
         f"{page_load_us:.0f} us", "-", f"{verdict(page_load_us <= 1000)}", "<= 1 ms"),
        ("overlay: an announcement's event pushed to each of 10 open pages, the listener's CPU a page",
         f"{per_page_us:.1f} us ({to_pages_us:.0f} us for the announcement with 10 pages)",
         f"the same announcement with no page open: {no_pages_us:.0f} us",
         f"{verdict(per_page_us <= 50)}", "<= 50 us a page"),
    ]
    print(f"machine: {machine()}")
    print("| measure | pelquin | baseline | ratio | target |")
    print("|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
