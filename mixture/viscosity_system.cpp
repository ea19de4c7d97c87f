// The accurate viscosity system: the accurate assembly
// (mixture/accurate_assembly.hpp) of ViscosityKind (mixture/accurate_kinds.hpp).
#include "mixture/viscosity_system.hpp"

#include <memory>  // std::make_unique
#include <stdexcept>
#include <string>
#include <utility>  // std::move

#include "mixture/accurate_kinds.hpp"

namespace viscora {

template class BracketTables<ViscosityKind>;

void check_viscosity_order(int order) {
    // The general check goes first, so an order above the limit fails there; an order of 0 that
    // passes it is caught below, with a message naming N = 1.
    check_order(order, accurate_max_order);
    if (order < 1)
        throw std::invalid_argument("order: the viscosity needs order >= 1 (N = 1 is its first approximation), got " +
                                    std::to_string(order));
}

ViscositySystem viscosity_system(const MixtureState& f, int N, int vanishing, const InterruptPoll& interrupt,
                                 int threads) {
    // Checked before the tables, which are sized by N, are built.
    check_viscosity_order(N);
    auto tables = std::make_unique<ViscosityTables>(f, N);
    // These tables serve this call alone, and the null previous system means there are no earlier
    // entries to take over.
    ViscositySystem out = viscosity_system(f, N, vanishing, *tables, nullptr, interrupt, threads);
    // The tables can be given up only now that the assembly has read them; if it throws, the
    // unique_ptr frees them instead.
    release_after(std::move(tables), team_size(threads, accurate_work(N)));
    return out;
}

ViscositySystem viscosity_system(const MixtureState& f, int N, int vanishing, const ViscosityTables& tables,
                                 const ViscositySystem* previous, const InterruptPoll& interrupt, int threads) {
    return assemble(f, N, vanishing, tables, previous, interrupt, threads, "viscosity_system");
}

}  // namespace viscora
