#pragma once

#include <QtGlobal>

// Soft and enforced checks of invariants.
//
// ASSERT logs a critical line and lets the caller go on along its safe path.
// ENFORCE logs at fatal level and ends the process through the logger's fatal path;
// it guards programming errors only, never what input, a damaged database or the
// network can cause.

#define TAVREL_ASSERT_1(cond)                                                                      \
    ((cond) ? true                                                                                 \
            : (qCritical("ASSERT: \"%s\" in file %s, line %d", #cond, __FILE__, __LINE__), false))
#define TAVREL_ASSERT_2(cond, message)                                                             \
    ((cond) ? true                                                                                 \
            : (qCritical("ASSERT: \"%s\" in file %s, line %d with message: %s", #cond, __FILE__,   \
                         __LINE__, qUtf8Printable(QString(message))),                              \
               false))

#define TAVREL_ENFORCE_1(cond)                                                                     \
    do {                                                                                           \
        if (!(cond))                                                                               \
            qFatal("ENFORCE: \"%s\" in file %s, line %d", #cond, __FILE__, __LINE__);              \
    } while (false)
#define TAVREL_ENFORCE_2(cond, message)                                                            \
    do {                                                                                           \
        if (!(cond))                                                                               \
            qFatal("ENFORCE: \"%s\" in file %s, line %d with message: %s", #cond, __FILE__,        \
                   __LINE__, qUtf8Printable(QString(message)));                                    \
    } while (false)

#define TAVREL_CHECK_PICK(_1, _2, NAME, ...) NAME

// Both forms evaluate to whether the condition held, so `if (!ASSERT(x)) return;` reads well.
#define ASSERT(...) TAVREL_CHECK_PICK(__VA_ARGS__, TAVREL_ASSERT_2, TAVREL_ASSERT_1, )(__VA_ARGS__)
#define ENFORCE(...)                                                                               \
    TAVREL_CHECK_PICK(__VA_ARGS__, TAVREL_ENFORCE_2, TAVREL_ENFORCE_1, )(__VA_ARGS__)
