"""The description of the machine a benchmark ran on, printed above its table: figures belong to their
machine (processor, cores, the CPUs the run could use, the date), and only ratios measured side by side
carry over to another."""

import datetime
import os
import platform


def _cpu_model():
    model, virtual = None, False
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name") and model is None:
                    model = line.split(":", 1)[1].strip()
                elif line.startswith("flags"):
                    virtual = " hypervisor" in line
    except OSError:
        pass
    model = model or platform.processor() or platform.machine() or "processor model unknown"
    return model + (", under a hypervisor" if virtual else "")


def _cpu_list(cpus):
    """[2, 3, 4, 9] -> "2-4,9"."""
    out, cpus = [], sorted(cpus)
    i = 0
    while i < len(cpus):
        j = i
        while j + 1 < len(cpus) and cpus[j + 1] == cpus[j] + 1:
            j += 1
        out.append(str(cpus[i]) if i == j else "%d-%d" % (cpus[i], cpus[j]))
        i = j + 1
    return ",".join(out)


def describe():
    """Markdown lines: processor, logical CPUs and those this process may use, Python, the date."""
    allowed = os.sched_getaffinity(0) if hasattr(os, "sched_getaffinity") else range(os.cpu_count() or 1)
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return ("- processor: %s; %d logical CPUs, this run on CPU %s\n- Python %s, %s\n- date: %s\n"
            % (_cpu_model(), os.cpu_count() or 1, _cpu_list(allowed), platform.python_version(),
               platform.platform(terse=True), now))
