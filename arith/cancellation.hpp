#pragma once
// The cancellation walk: pairs integer factors of a numerator and a
// denominator by position and replaces each equal pair by 1.

namespace viscora {

// Walks compare num[s + k] with den[k] for k = 0, 1, ... and end at the last
// numerator or the last denominator factor, whichever comes first. The next
// walk starts two places further on, so the numerator factor right after a
// walk takes part in no comparison, and every walk starts again at den[0].
// Replacing a pair by 1 leaves the value unchanged; what is paired decides the
// rounding of the evaluation, which is why the lists' order matters.
inline void cancel_pairs(int* num, int n, int* den, int d) {
    if (n == 0 || d == 0) return;
    for (int s = 0; s < n;) {
        const int len = n - s < d ? n - s : d;
        int* walk = num + s;
        for (int k = 0; k < len; ++k) {
            if (walk[k] == den[k]) {
                walk[k] = 1;
                den[k] = 1;
            }
        }
        s += len + 1;
    }
}

}  // namespace viscora
