#pragma once
// The rows of a multiple-precision table, filled in parallel: each row by
// one thread, so that its values do not depend on the threads. The team is
// that of the call the calling thread is in (an assembly's AwakeTeam), else
// the thread's OpenMP count; one inside a parallel loop of the assemblies,
// whose pool runs the rows (mixture/parallel.cpp).

namespace viscora {

namespace detail {
void table_rows(long count, void (*call)(void* body, long row), void* body);
}  // namespace detail

// Runs body(row) for row = 0 .. count - 1, handing out one row at a time in
// ascending order (so callers put the costly rows first); on the calling
// thread alone unless `parallel`.
template <class Body>
void for_table_rows(long count, bool parallel, Body body) {
    if (!parallel) {
        for (long row = 0; row < count; ++row) body(row);
        return;
    }
    detail::table_rows(count, [](void* b, long row) { (*static_cast<Body*>(b))(row); }, &body);
}

}  // namespace viscora
