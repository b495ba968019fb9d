// A pool of std::threads over numbered tasks. Each task writes only its own
// result slot, so the results are the same for any number of threads; an
// exception is passed on from the lowest-numbered task that threw, as a
// single-threaded run would.
#ifndef NALVOR_TOOLS_PARALLEL_H
#define NALVOR_TOOLS_PARALLEL_H

#include <cstddef>
#include <functional>

namespace nalvor_cli {

// Runs a_Task(0) ... a_Task(a_n - 1) on up to a_nThreads threads.
void ParallelFor(std::size_t a_n, unsigned a_nThreads, const std::function<void(std::size_t)>& a_Task);

// The same, each task told which worker runs it (0 to a_nThreads - 1), so
// that a worker can keep its storage from one task to the next; a worker runs
// one task at a time.
void ParallelForWorkers(std::size_t a_n, unsigned a_nThreads, const std::function<void(std::size_t, unsigned)>& a_Task);

// std::thread::hardware_concurrency(), at least 1.
unsigned DefaultThreads();

} // namespace nalvor_cli

#endif
