/* The checks of the C test programs: each is counted, and one that fails is
   named on standard error with its line, without stopping the program, so
   that one run reports every failure. A program includes this once and ends
   with the counts c_checks_summary prints. */
#ifndef NOXA_TESTS_C_CHECKS_H
#define NOXA_TESTS_C_CHECKS_H

#include <stdio.h>

static int failures = 0;
static int checks = 0;

#define CHECK(condition)                                                            \
    do {                                                                            \
        ++checks;                                                                   \
        if (!(condition)) {                                                         \
            ++failures;                                                             \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
        }                                                                           \
    } while (0)

/* Prints the counts; the program's exit status. */
static int c_checks_summary(void) {
    printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}

#endif
