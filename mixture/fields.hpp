#pragma once
// The transport coefficients as a table: one row per coefficient, naming it,
// its unit, the system it is solved from and how its value and its error are
// read. The solve, the convergence, the results and the Python surface all
// iterate over this table, so that a new coefficient is one row here plus
// the system it needs.

#include <array>
#include <bitset>
#include <cmath>  // std::fabs
#include <cstddef>

#include "mixture/state.hpp"

namespace viscora {

enum class Field { D12, D_T, k_T, alpha_T, thermal_conductivity, viscosity };
inline constexpr std::size_t field_count = 6;

// The systems a coefficient is solved from.
enum class SystemKind { diffusion, viscosity };

// How a coefficient is read from its system's solution:
//   plain    the diffusion right-hand side alone (one solve);
//   thermal  the diffusion and the thermal right-hand sides together, and
//            the system without row and column 0 (transport.hpp); it gives
//            every diffusion-system coefficient at once;
//   viscous  the viscosity system's solution.
enum class Reading { plain, thermal, viscous };

// A value per field, with the set of fields it holds; a field it does not
// hold reads as 0.
using FieldSet = std::bitset<field_count>;
struct FieldValues {
    std::array<double, field_count> value{};
    FieldSet present;

    bool has(Field f) const { return present.test(static_cast<std::size_t>(f)); }
    double operator[](Field f) const { return value[static_cast<std::size_t>(f)]; }
    void set(Field f, double v) {
        value[static_cast<std::size_t>(f)] = v;
        present.set(static_cast<std::size_t>(f));
    }
};

struct FieldRow {
    Field field;
    const char* name;     // the Python name of the field
    const char* unit;     // SI, "1" for a dimensionless one
    const char* summary;  // one line: what it is, with its unit
    SystemKind system;
    Reading reading;
    int lowest_order;     // its first approximation
    bool design;          // defined in the design precision
    // Its natural scale, from the state and the fields at the highest order
    // solved: the solve's rounding is relative to it (thermal diffusion's
    // value is not, nearly identical species cancel it).
    double (*natural_scale)(const MixtureState& state, const FieldValues& highest);
    // Zero by symmetry for identical species, or mirror images at equal mole
    // fractions: then exactly 0, with no error.
    bool vanishes_by_symmetry;
    // The magnitude below which its convergence error is taken as absolute,
    // from the state and the limits estimated for the other fields (0: the
    // error is relative to the value itself). Thermal diffusion vanishes for
    // identical species: its errors are then relative to 1e-12 of its
    // natural scale.
    double (*error_floor)(const MixtureState& state, const FieldValues& limits);
};

namespace detail {
inline double no_floor(const MixtureState&, const FieldValues&) { return 0; }
inline double pair_times_D12(const MixtureState& s, const FieldValues& v) {
    return (s.x1 * s.x2) * std::fabs(v[Field::D12]);
}
inline double pair(const MixtureState& s, const FieldValues&) { return s.x1 * s.x2; }
inline double one(const MixtureState&, const FieldValues&) { return 1; }
inline double floor_D_T(const MixtureState& s, const FieldValues& limits) {
    return 1e-12 * (s.x1 * s.x2) * std::fabs(limits[Field::D12]);
}
inline double floor_k_T(const MixtureState& s, const FieldValues&) { return 1e-12 * (s.x1 * s.x2); }
inline double floor_alpha_T(const MixtureState&, const FieldValues&) { return 1e-12; }
}  // namespace detail

// In the order of the Python result's fields.
inline constexpr std::array<FieldRow, field_count> field_table{{
    {Field::D12, "D12", "m^2/s", "binary diffusion coefficient, m^2/s", SystemKind::diffusion, Reading::plain, 0,
     true, detail::no_floor, false, detail::no_floor},
    {Field::D_T, "D_T", "m^2/s", "thermal diffusion coefficient, m^2/s (1/2 x1 x2 sqrt(2 k_B T / m0) a_0)",
     SystemKind::diffusion, Reading::thermal, 1, true, detail::pair_times_D12, true, detail::floor_D_T},
    {Field::k_T, "k_T", "1", "thermal diffusion ratio, dimensionless (grad x1 = -k_T grad ln T at no flux)",
     SystemKind::diffusion, Reading::thermal, 1, true, detail::pair, true, detail::floor_k_T},
    {Field::alpha_T, "alpha_T", "1", "thermal diffusion factor k_T / (x1 x2), dimensionless", SystemKind::diffusion,
     Reading::thermal, 1, true, detail::one, true, detail::floor_alpha_T},
    {Field::thermal_conductivity, "thermal_conductivity", "W/(m K)",
     "thermal conductivity at zero diffusion flux, W/(m K)", SystemKind::diffusion, Reading::thermal, 1, true,
     detail::no_floor, false, detail::no_floor},
    {Field::viscosity, "viscosity", "Pa s", "shear viscosity, Pa s (None in the design precision)",
     SystemKind::viscosity, Reading::viscous, 1, false, detail::no_floor, false, detail::no_floor},
}};

constexpr bool rows_in_field_order() {
    for (std::size_t k = 0; k < field_count; ++k)
        if (static_cast<std::size_t>(field_table[k].field) != k) return false;
    return true;
}
static_assert(rows_in_field_order(), "row k of field_table is the field k");

inline const FieldRow& row_of(Field f) { return field_table[static_cast<std::size_t>(f)]; }

// Every field, and the fields defined in the design precision.
inline FieldSet every_field() { return FieldSet().set(); }
inline FieldSet design_fields() {
    FieldSet s;
    for (const FieldRow& r : field_table)
        if (r.design) s.set(static_cast<std::size_t>(r.field));
    return s;
}

}  // namespace viscora
