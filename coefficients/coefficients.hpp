#pragma once
// The bracket coefficients of the Sonine expansion, as free functions of
// their indices (and, for A', of the mass fractions).
//
// Each is an alternating sum whose terms are exact fractions of factorials
// and powers; a term is cancelled and evaluated on its own, and the terms are
// added in ascending index order as term + sum. The factor order of every
// term is fixed, because it decides what cancels and how each term rounds.
//
// The forms with a workspace build their terms in it (it is cleared first, so
// it must not hold terms of an unfinished sum); the others use one of their
// own.

#include "coefficients/kernel.hpp"

namespace viscora::coefficients {

double A(int p, int q, int r, int l, kernel::TermBatch& workspace);
double A_prime(int p, int q, int r, int l, const kernel::MassPowers& powers, kernel::TermBatch& workspace);
double A_trippleprime(int p, int q, int r, int l, kernel::TermBatch& workspace);

double A(int p, int q, int r, int l);
double A_prime(int p, int q, int r, int l, const kernel::MassPowers& powers);
double A_prime(int p, int q, int r, int l, double M1, double M2);
double A_trippleprime(int p, int q, int r, int l);

}  // namespace viscora::coefficients
