// The accurate diffusion system: the accurate assembly
// (mixture/accurate_assembly.hpp) of DiffusionKind (mixture/accurate_kinds.hpp).

#include <memory>   // std::make_unique
#include <utility>  // std::move

#include "mixture/accurate_kinds.hpp"
#include "mixture/parallel.hpp"
#include "mixture/system.hpp"

namespace viscora {

// Builds the diffusion system either from a mixture state alone, with tables made for that one
// call, or from tables the caller already holds; the first way delegates to the second, which runs
// the shared assembly.
template class BracketTables<DiffusionKind>;

DiffusionSystem accurate_system(const MixtureState& f, int N, int vanishing, const InterruptPoll& interrupt,
                                int threads) {
    // Comes first because the tables and the work estimate below both depend on N.
    check_order(N, accurate_max_order);
    auto tables = std::make_unique<DiffusionTables>(f, N);
    DiffusionSystem out = accurate_system(f, N, vanishing, *tables, nullptr, interrupt, threads);
    // Ownership is given up only here, since the assembly above reads the tables by reference.
    release_after(std::move(tables), team_size(threads, accurate_work(N)));
    return out;
}

// The tables stay the caller's; previous may be null, as the overload above passes it.
DiffusionSystem accurate_system(const MixtureState& f, int N, int vanishing, const DiffusionTables& tables,
                                const DiffusionSystem* previous, const InterruptPoll& interrupt, int threads) {
    return assemble(f, N, vanishing, tables, previous, interrupt, threads, "accurate_system");
}

}  // namespace viscora
