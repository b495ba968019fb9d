/*
 * pi and 2*pi as the doubles nearest them, the one definition for every
 * layer of the library and every program built on it (C and C++). Doubling
 * is exact, so NALVOR_TWO_PI is 2 * NALVOR_PI to the last bit. Precisions
 * beyond double (the FFT's long double tables, the tone generator's
 * two-part 2*pi) are the primitive layer's own (platform/two_pi.h).
 */
#ifndef NALVOR_PI_H
#define NALVOR_PI_H

#define NALVOR_PI 3.141592653589793
#define NALVOR_TWO_PI 6.283185307179586

#endif /* NALVOR_PI_H */
