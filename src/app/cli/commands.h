#pragma once

// Each vekr-cli subcommand is a function taking the arguments after its name
// (argv[0] is the subcommand) and returning the process exit status.
using CommandFunction = int (*)(int argc, char** argv);

struct Command {
    const char* name;
    const char* summary;
    CommandFunction run;
};

int cmdFormula(int argc, char** argv); // cmd_formula.cpp
int cmdDump(int argc, char** argv);    // cmd_dump.cpp
int cmdImport(int argc, char** argv);  // cmd_import.cpp
int cmdExport(int argc, char** argv);  // cmd_export.cpp
int cmdDemo(int argc, char** argv);    // cmd_demo.cpp
int cmdLayout(int argc, char** argv);  // cmd_layout.cpp (needs the layout model)
