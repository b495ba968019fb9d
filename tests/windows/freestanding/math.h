/* The two functions of <math.h> that include/nalvor.h uses, for the
 * freestanding MSVC-ABI host (msvc_host.c), which has no C library headers.
 * The host never calls the header's inline helper, so nothing links them. */
#ifndef NALVOR_TESTS_FREESTANDING_MATH_H
#define NALVOR_TESTS_FREESTANDING_MATH_H

double floor(double a_f);
double fabs(double a_f);

#endif
