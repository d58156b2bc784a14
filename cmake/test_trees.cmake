# Initial cache for the trees the test scripts build (cmake -C FILE): line
# tables instead of full debug information. Sanitizer reports, failing tests'
# backtraces and gdb still name functions, files and lines, and the trees
# compile in about a third less time (the test suites' templates carry most
# of the debug information).
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
