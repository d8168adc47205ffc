#!/usr/bin/env python3
"""The table of bench/run: each measure beside its baseline, from one run's results.

    table.py RESULTS_DIR

RESULTS_DIR holds the Google Benchmark JSON of the dispatch, png, library, overlay and bridge suites
(every repetition), instructions.json from bench/instructions and system.jsonl from
system_bench.

One statistic for every ratio: the two sides run interleaved, at least 10 repetitions
each, and the verdict compares their minimums, since a busy machine adds time and never
takes it away. A row whose figures are missing (a suite that failed, a phase that lost
a message) is printed all the same, as missed, with the reason.
"""
import json
import os
import platform
import subprocess
import sys

# The last round's 4-track jump figures (row 9), which the new ones may not exceed by
# more than 10%: a slower reference would make the ratio easier.
LAST_ROUND_SHORT_US, LAST_ROUND_SHORT_CPU_US = 312.0, 178.0


class Missing(Exception):
    pass


def repetitions(path):
    """Per benchmark, each repetition's time in nanoseconds (CPU time for in-process work,
    manual wall time where the benchmark timed its own iterations), and its counters."""
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        name = b["run_name"].split("/")[0]
        manual = "manual_time" in b["run_name"]
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        entry = out.setdefault(name, {"times": [], "counters": b, "runs": []})
        entry["times"].append((b["real_time"] if manual else b["cpu_time"]) * scale)
        entry["runs"].append(b)
    return out


def fastest(table, name, suite):
    """The minimum over the repetitions, with the benchmark's counters."""
    if name not in table:
        raise Missing(f"{name} is missing from the {suite} results (it failed or was skipped)")
    entry = table[name]
    if len(entry["times"]) < 10:
        raise Missing(f"{name} ran {len(entry['times'])} repetitions, fewer than 10")
    return dict(entry["counters"], ns=min(entry["times"]))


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


def record(system, measure, **match):
    for r in system:
        if r.get("measure") == measure and all(r.get(k) == v for k, v in match.items()):
            if "error" in r:
                raise Missing(f"{measure}: {r['error']}")
            return r
    raise Missing(f"system_bench printed no {measure} figures")


def minimum(values, what):
    if len(values) < 10:
        raise Missing(f"{what}: {len(values)} repetitions, fewer than 10")
    return min(values)


class Rows:
    def __init__(self, results):
        self.dispatch = repetitions(os.path.join(results, "dispatch.json"))
        self.png = repetitions(os.path.join(results, "png.json"))
        self.library = repetitions(os.path.join(results, "library.json"))
        self.overlay = repetitions(os.path.join(results, "overlay.json"))
        self.bridge = repetitions(os.path.join(results, "bridge.json"))
        self.instructions = {}
        path = os.path.join(results, "instructions.json")
        if os.path.exists(path):
            with open(path) as f:
                self.instructions = json.load(f)
        self.system = []
        path = os.path.join(results, "system.jsonl")
        if os.path.exists(path):
            with open(path) as f:
                for line in f:
                    try:
                        self.system.append(json.loads(line))
                    except ValueError:
                        pass

    def lib(self, name):
        return fastest(self.library, name, "library")["ns"]

    def lib_counter(self, name, counter):
        """The smallest of one counter over a library benchmark's repetitions (each one a
        block of its own), in nanoseconds."""
        fastest(self.library, name, "library")
        return min(run[counter] for run in self.library[name]["runs"])

    def dispatch_row(self):
        send = fastest(self.dispatch, "CachedSend", "dispatch")["ns"]
        virtual = fastest(self.dispatch, "VirtualCall", "dispatch")["ns"]
        return (f"{send:.2f} ns", f"{virtual:.2f} ns", f"{send / virtual:.2f}x ({verdict(send / virtual <= 3)})")

    def counted(self, name):
        if not self.instructions:
            raise Missing("no instruction count (valgrind missing or failed)")
        return self.instructions[name] - self.instructions["UnhookedUpdate"]

    def unchanged_row(self):
        unit = self.lib("CachedSend")
        timed = (self.lib("HookedUpdateUnchanged") - self.lib("UnhookedUpdate")) / unit
        added = self.counted("HookedUpdateUnchanged")
        send = self.instructions["CachedSend"]
        ok = added <= 500 and timed <= 40
        return (f"{added:.0f} instructions ({added / send:.1f} sends of {send:.0f}); {timed:.1f} sends in time",
                f"1 cached send, {unit:.2f} ns",
                f"{added:.0f} instructions, {timed:.1f} sends in time ({verdict(ok)})")

    def new_next_row(self):
        unit = self.lib("CachedSend")
        timed_ns = self.lib("HookedUpdateNewNext") - self.lib("UnhookedUpdate")
        added = self.counted("HookedUpdateNewNext")
        url = self.instructions["URLWithString"]
        without = added - url
        return (f"{added:.0f} instructions, {without:.0f} without URLWithString: ({url:.0f}); "
                f"{timed_ns:.0f} ns, {timed_ns / unit:.0f} sends in time",
                f"1 cached send, {unit:.2f} ns; URLWithString: {self.lib('URLWithString'):.0f} ns",
                f"{without:.0f} instructions without the URL parse ({verdict(without <= 1350)})")

    def no_next_row(self):
        ours, bare = self.lib_counter("NoNextTrackBlocks", "owned_ns"), self.lib("BareOneWaySend")
        return (f"{ours / 1e3:.2f} us", f"bare sd-bus one-way send + bounded flush, {bare / 1e3:.2f} us",
                f"{ours / bare:.2f}x ({verdict(ours / bare <= 1.5)})")

    def no_service_row(self):
        ours, bare = self.lib_counter("NoNextTrackBlocks", "unowned_ns"), self.lib("BareOneWaySend")
        row4 = self.lib_counter("NoNextTrackBlocks", "owned_ns")
        return (f"{ours / 1e3:.2f} us", f"row 4's bare send, {bare / 1e3:.2f} us; row 4, {row4 / 1e3:.2f} us",
                f"{ours / bare:.2f}x the bare send, {ours / row4:.2f}x row 4 ({verdict(ours <= 1.2 * row4)})")

    def png_row(self):
        ours = fastest(self.png, "UIImagePNGRepresentation60", "png")
        plain = fastest(self.png, "ZlibLevel1Reused60", "png")
        rle = fastest(self.png, "ZlibRleLevel1Reused60", "png")
        base, kind = (rle, "Z_RLE") if rle["ns"] <= plain["ns"] else (plain, "default strategy")
        beside = [fastest(self.png, n, "png") for n in ("LibpngSimplified60", "LibpngSimplifiedFast60")]
        time, size = ours["ns"] / base["ns"], ours["bytes"] / base["bytes"]
        return (f"{ours['ns'] / 1e3:.0f} us, {ours['bytes']:.0f} bytes",
                f"zlib level 1, Sub, stream kept, {kind}: {base['ns'] / 1e3:.0f} us, {base['bytes']:.0f} bytes "
                f"(the other strategy {max(rle['ns'], plain['ns']) / 1e3:.0f} us); beside: libpng simplified "
                f"defaults {beside[0]['ns'] / 1e3:.0f} us, {beside[0]['bytes']:.0f} bytes, fast flag "
                f"{beside[1]['ns'] / 1e3:.0f} us, {beside[1]['bytes']:.0f} bytes",
                f"{time:.2f}x time, {size:.2f}x size ({verdict(time <= 0.5 and size <= 1.1)})")

    def latency_row(self):
        r = record(self.system, "latency")
        ours = minimum(r["system_block_medians_us"], "row 6, the system's blocks")
        bare = minimum(r["bare_block_medians_us"], "row 6, the bare blocks")
        cpu, bare_cpu = r.get("system_cpu_us"), r.get("bare_cpu_us")
        spent = (f"; CPU a change: host {cpu['host']:.0f}, service {cpu['service']:.0f} us" if cpu else "")
        bare_spent = (f"; CPU a message: pipeline {bare_cpu['pipeline']:.0f}, receiver {bare_cpu['receiver']:.0f} us"
                      if bare_cpu else "")
        return (f"fastest block median {ours:.0f} us (overall median {r['system_median_us']:.0f}, "
                f"p99 {r['system_p99_us']:.0f}; {len(r['system_block_medians_us'])} blocks){spent}",
                f"bare pipeline (one hand-off to a worker thread, which reads and decodes the same cover, encodes it "
                f"as the library does and sends one sd-bus one-way message to another process): fastest block median {bare:.0f} us (overall median "
                f"{r['bare_median_us']:.0f}, p99 {r['bare_p99_us']:.0f}; {len(r['bare_block_medians_us'])} blocks)"
                f"{bare_spent}",
                f"{ours / bare:.2f}x ({verdict(ours / bare <= 1.15)})")

    def throughput_row(self):
        t = record(self.system, "throughput")
        tried = "/".join(str(n) for n in t["streams_tried"])

        def spread(rates):
            return ", ".join(f"{n}: {min(r) / 1e3:.1f}-{max(r) / 1e3:.1f}k" if r else f"{n}: none"
                             for n, r in zip(t["streams_tried"], rates))
        def spent(key, apps, service):
            u = t.get(key)
            if not u:
                return ""
            return (f"; CPU a message at the best count: {apps} {u['apps']:.0f}, {service} {u['service']:.0f}, "
                    f"daemon {u['daemon']:.0f}, driver {u['driver']:.0f} us")
        ratio = t["system_per_s"] / t["bare_per_s"] if t["bare_per_s"] else 0
        clean = all(t[k] == 0 for k in ("system_lost", "bare_lost", "system_wrong", "bare_wrong"))
        failed = "; ".join(t.get("failures", []))
        return (f"{t['system_per_s']:.0f} announcements/s, best at {t['system_streams']} apps of {tried} "
                f"x{t['repeats']} ({spread(t['system_per_s_tried'])}); {t['system_lost']} lost, "
                f"{t['system_wrong']} wrong" + spent("system_spent_us", "hosts", "service")
                + (f"; failed tries: {failed}" if failed else ""),
                f"bare sd-bus one-way messages, each cover read (decoded when not kept) and encoded as the "
                f"system does: {t['bare_per_s']:.0f}/s, best at "
                f"{t['bare_streams']} senders ({spread(t['bare_per_s_tried'])}); {t['bare_lost']} lost, "
                f"{t['bare_wrong']} wrong" + spent("bare_spent_us", "senders", "receiver"),
                f"{ratio:.2f}x ({verdict(ratio >= 0.8 and clean)})")

    def memory_row(self):
        m = record(self.system, "memory")
        host = m["host_after_kib"] - m["host_before_kib"]
        service = m["service_after_kib"] - m["service_before_kib"]
        return (f"host {host} KiB, service {service} KiB over {m['changes']:,} changes",
                f"host {m['host_before_kib']} KiB, service {m['service_before_kib']} KiB after "
                f"{m['warmup']:,} changes of warm-up",
                verdict(host < 1024 and service < 1024))

    def queue_row(self, mpris):
        """Each kind's block figures divided by the same block's no-op round trip on the same
        host, each side's smallest of those against the other's; row 9 also takes the long
        side within 2 us of the short one, raw, as met. With the MPRIS player on, the skip is
        judged together with the append that restores the length (shown alone beside)."""
        q = record(self.system, "queue", mpris=mpris)
        judged = ["jump", "append", "remove", "skip_append" if mpris else "skip"]
        parts, beside, ok, worst = [], [], True, 0.0
        for kind in judged + (["skip"] if mpris else []):
            k = q["kinds"][kind]
            name = kind.replace("_", "+")
            figures = []
            for what, unit in (("us", "us"), ("cpu_us", "us")):
                sides = {}
                for side in ("short", "long"):
                    raw = k[f"{side}_block_{what}"]
                    noop = k[f"{side}_block_noop_{what}"]
                    minimum(raw, f"row 9 {kind}")
                    if len(noop) != len(raw) or min(noop) <= 0:
                        raise Missing(f"row 9 {kind}: no no-op figure for every block")
                    sides[side] = (min(raw), min(r / n for r, n in zip(raw, noop)))
                ratio = sides["long"][1] / sides["short"][1]
                above = sides["long"][0] - sides["short"][0]
                held = ratio <= 1.2 or (not mpris and above <= 2)
                figures.append((ratio, above, held, sides))
            lat, cpu = figures
            text = (f"{name} {lat[3]['long'][0]:.0f}/{lat[3]['short'][0]:.0f} us, "
                    f"{lat[3]['long'][1]:.2f}/{lat[3]['short'][1]:.2f} no-ops = {lat[0]:.2f}x; "
                    f"CPU {cpu[3]['long'][0]:.0f}/{cpu[3]['short'][0]:.0f} us, "
                    f"{cpu[3]['long'][1]:.2f}/{cpu[3]['short'][1]:.2f} no-ops = {cpu[0]:.2f}x")
            if kind not in judged:
                beside.append(text)
                continue
            if not mpris:
                text += f" (raw {lat[1]:+.1f}, {cpu[1]:+.1f} us)"
            ok &= lat[2] and cpu[2]
            worst = max(worst, lat[0], cpu[0])
            parts.append(text)
        noop = q["kinds"]["jump"]
        noops = (f"; no-op round trip {min(noop['long_block_noop_us']):.0f}/{min(noop['short_block_noop_us']):.0f} us, "
                 f"CPU {min(noop['long_block_noop_cpu_us']):.0f}/{min(noop['short_block_noop_cpu_us']):.0f} us "
                 f"(fastest jump block's)")
        jump = q["kinds"]["jump"]
        reference = ""
        if not mpris:
            short, short_cpu = min(jump["short_block_us"]), min(jump["short_block_cpu_us"])
            held = short <= 1.1 * LAST_ROUND_SHORT_US and short_cpu <= 1.1 * LAST_ROUND_SHORT_CPU_US
            ok &= held
            reference = (f"; the 4-track jump {short:.0f} us, {short_cpu:.0f} us of CPU against the last round's "
                         f"{LAST_ROUND_SHORT_US:.0f} and {LAST_ROUND_SHORT_CPU_US:.0f} ({verdict(held)}: <= 1.1x)")
        return (f"{q['long_tracks']:,} tracks: " + "; ".join(parts)
                + (f"; beside, not judged: {'; '.join(beside)}" if beside else "") + noops,
                f"the same changes at {q['short_tracks']} tracks, in turns, {q['blocks']} blocks of each kind, "
                f"each block's figures divided by its no-op's on the same host" + reference,
                f"worst {worst:.2f}x in no-ops ({verdict(ok)})")

    def stall_row(self):
        s = record(self.system, "stall")
        idle = minimum(s["idle_max_us"], "row 10, idle")
        busy = minimum(s["loaded_max_us"], "row 10, with the client")
        trips = (minimum(s["loaded_round_trip_max_us"], "row 10, round trips with the client"),
                 minimum(s["idle_round_trip_max_us"], "row 10, round trips with no client"))
        return (f"longest stall {busy / 1e3:.2f} ms, fastest of {len(s['loaded_max_us'])} blocks, while a client "
                f"reads every property, GetTracksMetadata of the window and GoTo ({s['client_rounds']} rounds); "
                f"its round trip, waits for a core included, {trips[0] / 1e3:.2f} ms",
                f"the same probes with no client: {idle / 1e3:.2f} ms (round trip {trips[1] / 1e3:.2f} ms)",
                f"{(busy - idle) / 1e3:+.2f} ms ({verdict(busy - idle <= 2000)}); round trips with the waits "
                f"{(trips[0] - trips[1]) / 1e3:+.2f} ms")

    def flood_row(self):
        s = record(self.system, "stall")
        idle = minimum(s["idle_max_us"], "row 10b, idle")
        flood = minimum(s["flood_max_us"], "row 10b, with the client")
        trip = minimum(s["flood_round_trip_max_us"], "row 10b, round trips with the client")
        return (f"longest stall {flood / 1e3:.2f} ms, fastest of {len(s['flood_max_us'])} blocks, while a client "
                f"asks GetTracksMetadata of {s['flood_ids']:,} unknown ids ({s['flood_rounds']} calls); its round "
                f"trip, waits for a core included, {trip / 1e3:.2f} ms",
                f"the same probes with no client: {idle / 1e3:.2f} ms",
                f"{(flood - idle) / 1e3:+.2f} ms ({verdict(flood - idle <= 3000)})")

    def page_load_row(self):
        load = fastest(self.overlay, "OverlayPageLoad", "overlay")["ns"] / 1e3
        return (f"{load:.0f} us", "-", verdict(load <= 1000))

    def page_event_row(self):
        to_pages = fastest(self.overlay, "OverlayEventTo10", "overlay")["ns"] / 1e3
        no_pages = fastest(self.overlay, "OverlayEventNoPages", "overlay")["ns"] / 1e3
        per_page = (to_pages - no_pages) / 10
        return (f"{per_page:.1f} us ({to_pages:.0f} us for the announcement with 10 pages)",
                f"the same announcement with no page open: {no_pages:.0f} us", verdict(per_page <= 50))

    def bridge_once(self, name):
        """The counters of a bridge benchmark that runs once (a window, a long series)."""
        if name not in self.bridge:
            raise Missing(f"{name} is missing from the bridge results (it failed or was skipped)")
        return self.bridge[name]["counters"]

    def bridge_latency_row(self):
        ours = fastest(self.bridge, "BridgeChangeToLine", "bridge")["ns"] / 1e3
        bare = fastest(self.bridge, "BareChangeToLine", "bridge")["ns"] / 1e3
        return (f"{ours:.0f} us", f"bare libmpdclient client to a bare receiver: {bare:.0f} us",
                f"{ours / bare:.2f}x ({verdict(ours / bare <= 1.3)})")

    def bridge_idle_row(self):
        c = self.bridge_once("BridgeIdle")
        wakeups = int(c["wakeups"])
        if c["change_switches"] <= 0:
            raise Missing("the count saw no context switch for a change either")
        return (f"{wakeups} context switches in {c['seconds']:.0f} s, {c['threads']:.0f} threads",
                f"one change: {c['change_switches']:.0f}", verdict(wakeups == 0))

    def bridge_memory_row(self):
        c = self.bridge_once("BridgeResidentGrowth")
        growth = c["growth_kib"]
        return (f"{c['rss_10000_kib']:.0f} KiB after 10,000 changes", f"{c['rss_200_kib']:.0f} KiB after 200",
                f"{growth:+.0f} KiB ({verdict(growth < 1024)})")


ROWS = [
    ("1. cached send vs C++ virtual call", "dispatch_row", "<= 3x"),
    ("2. hooked updatePlayState, next track unchanged: added", "unchanged_row",
     "<= 500 instructions and <= 40 sends in time"),
    ("3. new next track, host thread up to the fetch request's return: added", "new_next_row",
     "<= 1,350 instructions without URLWithString:"),
    ("4. no-next-track message on the host's thread", "no_next_row", "<= 1.5x"),
    ("4b. no-next-track message on the host's thread, no service running", "no_service_row", "<= 1.2x row 4"),
    ("5. UIImagePNGRepresentation, 60x60 natural image", "png_row", "<= 0.5x time at <= 1.1x size"),
    ("6. end to end: queue change to the service's printed announcement", "latency_row", "<= 1.15x"),
    ("7. throughput, content checked", "throughput_row", ">= 0.8x, nothing lost or wrong"),
    ("8. resident growth over queue changes after warm-up, a new track and cover each", "memory_row",
     "< 1 MiB each"),
    ("9. queue changes (jump, append, remove, skip), MPRIS off", ("queue_row", False),
     "each <= 1.2x in no-ops, or within 2 us raw; latency and CPU"),
    ("9m. the same, MPRIS on", ("queue_row", True),
     "each <= 1.2x in no-ops (the skip with its append); latency and CPU"),
    ("10. the host's main loop while an MPRIS client reads everything, 100,000 tracks", "stall_row",
     "<= 2 ms above idle"),
    ("10b. the host's main loop while a client asks GetTracksMetadata of 200,000 unknown ids, 100,000 tracks",
     "flood_row", "<= 3 ms above idle"),
    ("overlay: a page load (/, /status.json, the cover, /events to its first event), the listener's CPU",
     "page_load_row", "<= 1 ms"),
    ("overlay: an announcement's event pushed to each of 10 open pages, the listener's CPU a page",
     "page_event_row", "<= 50 us a page"),
    ("bridge: an MPD change (next song and its cover) to the service's printed line", "bridge_latency_row",
     "<= 1.3x"),
    ("bridge: idle with MPD connected, nothing changing, every thread", "bridge_idle_row", "no wake-ups"),
    ("bridge: resident size after 10,000 changes with covers vs after 200", "bridge_memory_row", "< 1 MiB more"),
]


def main():
    rows = Rows(sys.argv[1])
    print(f"machine: {machine()}")
    print("| measure | pelquin | baseline | ratio | target |")
    print("|---|---|---|---|---|")
    for title, method, target in ROWS:
        name, args = (method, ()) if isinstance(method, str) else (method[0], method[1:])
        try:
            ours, base, ratio = getattr(rows, name)(*args)
        except (Missing, KeyError, ZeroDivisionError, TypeError) as e:
            ours, base, ratio = f"not measured: {e}", "", "MISSED"
        print(f"| {title} | {ours} | {base} | {ratio} | {target} |")


if __name__ == "__main__":
    main()
