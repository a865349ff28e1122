"""Turns bench/run.sh's raw lines ("<what> <value>") into the table of figures against their targets."""
import collections
import statistics
import sys


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    # Nearest rank: the value below which `fraction` of the presses lie, one of the measured values.
    rank = max(1, round(fraction * len(ordered) + 0.5 - 1e-9))
    return ordered[min(rank, len(ordered)) - 1]


def main(path):
    values = collections.defaultdict(list)
    counts = collections.Counter()
    for line in open(path):
        words = line.split()
        if len(words) == 1:
            counts[words[0]] += 1
        elif len(words) == 2:
            values[words[0]].append(float(words[1]))

    rows = []

    def row(figure, target, measured, met):
        rows.append((figure, target, measured, "yes" if met else "NO"))

    for label in ("toggle", "ptt"):
        data = values[label]
        missed = counts[label + "_missed"]
        if not data:
            continue
        p50, p95, top = percentile(data, 0.5), percentile(data, 0.95), max(data)
        row(f"reaction {label} ({len(data)} changes, load {values['load_' + label][0]:.1f})",
            "p50<=3 p95<=6 max<=12 ms",
            f"p50 {p50:.1f} p95 {p95:.1f} max {top:.1f} ms, {missed} missed",
            p50 <= 3 and p95 <= 6 and top <= 12 and missed == 0)
    short = values["short"]
    short_missed = counts["short_missed"]
    if short or short_missed:
        row(f"taps of 5 ms ({len(short) + short_missed})", "none missed", f"{short_missed} missed",
            short_missed == 0)

    for label in ("shown", "hidden"):
        if values[f"idle_stat_{label}"]:
            stat = values[f"idle_stat_{label}"][0]
            sched = values[f"idle_sched_{label}"][0]
            row(f"idle, window {label}", "<=0.02 % of a core",
                f"{stat:.2f} % (utime+stime), {sched:.3f} % (schedstat)", stat <= 0.02 and sched <= 0.02)
        if values[f"idle_switches_{label}"]:
            switches = values[f"idle_switches_{label}"][0]
            row(f"idle wake-ups, window {label}", "<=1 per s (all threads)", f"{switches:.2f} per s",
                switches <= 1)
    threads = [(name, value[0]) for name, value in values.items() if name.startswith("thread_")]
    for name, share in sorted(threads):
        if share >= 0.005:
            rows.append((f"  {name[len('thread_'):]}", "", f"{share:.3f} %", ""))

    if values["ptt_wakes_held"]:
        held, not_held = values["ptt_wakes_held"][0], values["ptt_wakes_not_held"][0]
        row("loop thread's wake-ups, push-to-talk held / not", "~50 / 0 per s",
            f"{held:.1f} / {not_held:.1f} per s", not_held <= 1)

    if values["motion_loop_wakes"]:
        seconds = values["motion_seconds"][0]
        moves = values["motion_moves"][0]
        wakes, all_wakes = values["motion_loop_wakes"][0], values["motion_process_wakes"][0]
        cpu = values["motion_cpu"][0]
        row(f"mouse moves ({moves / seconds:.0f} a second, {seconds:.0f} s), a mouse button in a hotkey",
            "loop thread 0 wake-ups, <=0.5 % of a core",
            f"loop thread {wakes:.0f} wake-ups (all threads {all_wakes:.0f}), {cpu:.3f} %",
            wakes == 0 and cpu <= 0.5)

    if values["start_muted"]:
        muted, window = values["start_muted"], values["start_window"]
        row(f"start to all muted ({len(muted)} starts)", "<=150 ms",
            f"median {statistics.median(muted):.0f}, max {max(muted):.0f} ms", max(muted) <= 150)
        row(f"start to window shown ({len(window)} starts)", "<=300 ms",
            f"median {statistics.median(window):.0f}, max {max(window):.0f} ms", max(window) <= 300)

    if values["rss_after_start"]:
        rss = values["rss_after_start"][0] / 1024
        qt = values["rss_qt_libraries"][0] / 1024
        icu = values["rss_icu"][0] / 1024
        row("resident after start", "<=40 MB", f"{rss:.1f} MB (Qt libraries {qt:.1f}, ICU {icu:.1f})", rss <= 40)
    if values["rss_storm_end"]:
        warm, end = values["rss_storm_warm"][0], values["rss_storm_end"][0]
        minutes = values["storm_seconds"][0] / 60
        row(f"growth over {minutes:g} min at 10 toggles/s", "<1 MB / 10 min",
            f"{(end - warm) / 1024:+.2f} MB ({warm / 1024:.1f} -> {end / 1024:.1f})",
            (end - warm) / 1024 < 1.0)

    beeps = values["beep"]
    if beeps or counts["beep_missed"]:
        row(f"change to the tone's first sample ({len(beeps)} beeps)", "<=30 ms",
            f"p50 {percentile(beeps, 0.5):.1f}, max {max(beeps, default=float('nan')):.1f} ms, "
            f"{counts['beep_missed']} missed", bool(beeps) and max(beeps) <= 30 and not counts["beep_missed"])

    widths = [max(len(r[i]) for r in rows + [("figure", "target", "measured", "met")]) for i in range(4)]
    for r in [("figure", "target", "measured", "met")] + rows:
        print(" | ".join(cell.ljust(width) for cell, width in zip(r, widths)).rstrip())


if __name__ == "__main__":
    main(sys.argv[1])
