#pragma once
// The exact factorial arithmetic: Fac, Product, ipow and Frac.

#include "arith/fac.hpp"
#include "arith/frac.hpp"
#include "arith/product.hpp"
