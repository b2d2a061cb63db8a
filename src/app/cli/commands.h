#pragma once

#include <cstdio>

// Each vekr-cli subcommand is a function taking the arguments after its name
// (argv[0] is the subcommand) and returning the process exit status.
using CommandFunction = int (*)(int argc, char** argv);

struct Command {
    const char* name;
    const char* summary;
    CommandFunction run;
};

int cmdFormula(int argc, char** argv);   // cmd_formula.cpp
int cmdDump(int argc, char** argv);      // cmd_dump.cpp
int cmdImport(int argc, char** argv);    // cmd_import.cpp
int cmdExport(int argc, char** argv);    // cmd_export.cpp
int cmdDemo(int argc, char** argv);      // cmd_demo.cpp
int cmdLayout(int argc, char** argv);    // cmd_layout.cpp (needs the layout model)
int cmdGamedata(int argc, char** argv);  // cmd_gamedata.cpp
int cmdCatalogue(int argc, char** argv); // cmd_catalogue.cpp

/// The one file of a command whose only option is --help. Returns -1 with
/// `file` set when the command should go on; otherwise the exit status: 0
/// after printing the help, 2 after a message on standard error (an unknown
/// option, a second file, or none: "vekr-cli COMMAND: MISSING; run ...").
int fileArgument(int argc, char** argv, const char* command, const char* missing,
                 void (*printHelp)(std::FILE*), const char*& file); // fileargument.cpp
