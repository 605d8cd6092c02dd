#pragma once
// The 1-2-5 steps of the axes, shared by the oscilloscope snapping of a configuration and
// by the autoscale. (The configuration operations themselves are displayEngine members,
// display_engine.h.)
//
// Both functions return a value that is not a positive finite number (0, a negative, an
// infinite or NaN range) unchanged.

// Both read x as the decimal it stands for, at 15 significant digits, so that a value
// written as a step or a tie (or computed as one, such as 0.035 / 10) is treated as exactly
// that decimal at every scale; the step returned is the double nearest its decimal value.

// The smallest of 1, 2, 5 and 10 times a power of ten that is strictly above x (45 gives
// 50, 50 gives 100, 0.012 gives 0.02, 2e-12 gives 5e-12).
double get_nice_number_above(double x);

// The nearest of 1, 2 and 5 times a power of ten, the smaller on a tie; values between 5
// and 10 times a power of ten go down to 5, never up (35 gives 20, 36 gives 50, 90 gives 50,
// 0.0035 gives 0.002, 1e-12 gives 1e-12).
double get_nice_number_nearest(double x);
