#!/usr/bin/env python3
"""Benchmarks of the real application, driven like the e2e tests (see tests/e2e/harness.py):
start-up to the main page's load (median of 5), IPC round trips from the page (each beside
the bare echo of the same run, also while the page scrolls), a 10 MiB request, and the
workspace's heavy calls (read_document_content of 20 MB, save_vault_document of 10 MiB) each
with the longest main-loop stall while it ran. `--round-trip-runs N` repeats the round trips in
N more starts of the application. Run inside a display and a session bus:

    xvfb-run -a dbus-run-session -- python3 bench/page_bench.py --app build/dev/kestrawind
"""
import argparse
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))

import harness  # noqa: E402


def start_up(session, workspace, runs):
    times = []
    state = session.state
    state.only = ["(none)"]
    for _ in range(runs):
        state.reset()
        app = harness.App(session.program, workspace)
        try:
            loaded = state.wait(lambda: any(o == "local" for o, _, _ in state.loaded), 30)
            if not loaded:
                raise SystemExit("the main page did not load within 30 s")
            at = next(t for o, _, t in state.loaded if o == "local")
            times.append(at - app.started)
            app.close_all_windows()
            if app.wait(20) != 0:
                raise SystemExit("the application did not end with status 0")
        finally:
            app.stop()
    state.only = None
    return times


def stalls_in(text):
    """(stall ms, CPU ms) of each "main loop stalled" line of the application's standard error:
    "kestrawind: main loop stalled 61.1 ms (43.0 ms on the CPU)". The monitor reports only
    stalls over 20 ms."""
    return [tuple(float(n) for n in line.split("stalled ")[1].replace("(", "").split()[0:3:2])
            for line in text.splitlines() if "main loop stalled" in line]


def report_rounds(what, rounds, stderr, target_ms):
    """One line per round of a workspace benchmark: its time and the longest stall meanwhile."""
    for number, r in enumerate(rounds, 1):
        longest = max(stalls_in(stderr[r["stderr_from"]:r["stderr_to"]]), default=None)
        stall = (f"longest main-loop stall {longest[0]:.1f} ms ({longest[1]:.1f} ms on the CPU)"
                 if longest else "no main-loop stall over 20 ms")
        print(f"{what}, round {number}: end to end {r['total_ms']:.0f} ms "
              f"(target < {target_ms} ms); {stall}")
    if rounds:
        totals = [r["total_ms"] for r in rounds]
        print(f"{what}: median {statistics.median(totals):.0f} ms, max {max(totals):.0f} ms "
              f"over {len(rounds)} rounds")


# The round-trip scenarios, and what each measures.
ROUND_TRIPS = {"bench_ipc_roundtrip": "get_current_suite",
               "bench_scroll_roundtrip": "get_current_suite while the page scrolls"}


def round_trip_lines(results, stderr):
    """The round trips of one run, each beside the bare echo measured in the same run."""
    lines = []
    for name, what in ROUND_TRIPS.items():
        d = results.get(name, {}).get("data", {})
        if not d.get("count"):
            continue
        line = (f"{what}: p50 {d['command_p50_ms']:.3f} ms (bare echo {d['echo_p50_ms']:.3f}, "
                f"gap {d['command_p50_ms'] - d['echo_p50_ms']:+.3f}), "
                f"p99 {d['command_p99_ms']:.3f} ms (bare echo {d['echo_p99_ms']:.3f}) "
                f"over {d['count']} calls")
        if "frames" in d:
            stalls = stalls_in(stderr[d["stderr_from"]:d["stderr_to"]])
            line += (f"; {d['frames']} frames in {d['elapsed_ms']:.0f} ms, page {d['page_px']} px "
                     f"in {d['window_px']} px; {len(stalls)} main-loop stalls over 20 ms")
        lines.append(line)
    return lines


def repeat_round_trips(session, workspace, runs):
    """The round-trip scenarios alone in `runs` more starts of the application."""
    session.state.only = list(ROUND_TRIPS)
    repeats = []
    for _ in range(runs):
        start = len(workspace.stderr_text())
        failures, results = harness.run_scenarios(session, workspace, 300)
        repeats.append((failures, results, start))
    session.state.only = None
    return repeats


def report_repeats(repeats, stderr):
    for number, (failures, results, start) in enumerate(repeats, 1):
        for line in round_trip_lines(results, stderr):
            print(f"run {number}: {line}")
        end = repeats[number][2] if number < len(repeats) else len(stderr)
        print(f"run {number}: {len(stalls_in(stderr[start:end]))} main-loop stalls over 20 ms "
              "in the run" + ("; failures: " + "; ".join(failures) if failures else ""))
    for name in ROUND_TRIPS:
        data = [r.get(name, {}).get("data", {}) for _, r, _ in repeats]
        data = [d for d in data if d.get("count")]
        if not data:
            continue
        gaps = [d["command_p50_ms"] - d["echo_p50_ms"] for d in data]
        p99s = [d["command_p99_ms"] for d in data]
        echo_p99s = [d["echo_p99_ms"] for d in data]
        print(f"{name} over {len(data)} runs: p50 gap over the bare echo median "
              f"{statistics.median(gaps):+.3f} ms; p99 median {statistics.median(p99s):.3f} ms, "
              f"max {max(p99s):.3f} ms (bare echo p99 median {statistics.median(echo_p99s):.3f}, "
              f"max {max(echo_p99s):.3f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--round-trip-runs", type=int, default=0)
    args = parser.parse_args()

    workspace = harness.Workspace()
    with harness.PortLock():
        session = harness.Session(args.app, [HERE / "page"])
        try:
            times = start_up(session, workspace, args.runs)
            big = workspace.root / "big"
            big.mkdir(exist_ok=True)
            line = "Kestrawind read benchmark: plain text with a few accents, é à ü.\n"
            text = line * (20 * 1000 * 1000 // len(line.encode()))
            (big / "big.txt").write_text(text, encoding="utf-8")
            session.state.params = {"big_file_root": str(big), "big_file": "big.txt",
                                    "big_file_chars": len(text)}
            workspace.env["KESTRAWIND_BRIDGE_ECHO"] = "1"
            workspace.env["KESTRAWIND_LOOP_MONITOR"] = "1"
            session.state.isolated = True
            failures, results = harness.run_scenarios(session, workspace, 300)
            stderr = workspace.stderr_text()
            repeats = repeat_round_trips(session, workspace, args.round_trip_runs)
        finally:
            session.close()

    print(f"start-up to main page loaded: median {statistics.median(times) * 1000:.0f} ms "
          f"over {len(times)} runs ({', '.join(f'{t * 1000:.0f}' for t in times)} ms)")
    for line in round_trip_lines(results, stderr):
        print(line)
    large = results.get("bench_large_request", {}).get("data", {})
    for r in large.get("rounds", []):
        print(f"save_vault_document of 10 MiB as {r['form']}: round trip {r['total_ms']:.0f} ms")
    answers = results.get("bench_large_answer", {}).get("data", {})
    for r in answers.get("rounds", []):
        print(f"read_project_file of 20 MB: round trip {r['total_ms']:.0f} ms")
    report_rounds("read_document_content of 20 MB",
                  results.get("bench_read_document", {}).get("data", {}).get("rounds", []),
                  stderr, 1000)
    report_rounds("save_vault_document of 10 MiB as Uint8Array",
                  results.get("bench_save_document", {}).get("data", {}).get("rounds", []),
                  stderr, 1500)
    stalls = stalls_in(stderr)
    longest = max(stalls, default=(0, 0))
    busiest = max(stalls, default=(0, 0), key=lambda s: s[1])
    print(f"main-loop stalls over 20 ms after the first page load: {len(stalls)}; longest "
          f"{longest[0]:.1f} ms ({longest[1]:.1f} ms of it on the CPU); most time on the CPU "
          f"{busiest[1]:.1f} ms (of {busiest[0]:.1f} ms)")
    report_repeats(repeats, workspace.stderr_text())
    failures += [f for run_failures, _, _ in repeats for f in run_failures]
    if failures:
        print("failures:\n  " + "\n  ".join(failures))
        return 1
    workspace.remove()
    return 0


if __name__ == "__main__":
    sys.exit(main())
