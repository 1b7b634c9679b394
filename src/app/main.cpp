/*
 * Entry point that hands control straight to the shell's run routine.
 */
#include "shell/run.hpp"

int main() {
    kestrawind::shell::run();
}
