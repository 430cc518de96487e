#pragma once

namespace PKG {

// The number of CPUs this process may run on, as nproc counts them: on Linux
// the CPUs of its affinity mask (narrowed by taskset or a cgroup's cpuset),
// not every CPU the machine has. Always at least 1.
unsigned UsableCpuCount();

}  // namespace PKG
