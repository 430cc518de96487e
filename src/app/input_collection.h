#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_kind.h"
#include "io/file_identity.h"

namespace PKG {

// One package or texture found below an input directory.
struct CollectedInput {
    // The path below the directory, as bytes with '/' between its elements
    // ("sub/a.pkg"): what the lines of a directory run name it by.
    std::string relativePath;
    // Package or Texture, by the file name's extension (DetectInputKind).
    InputKind kind = InputKind::Other;
    // The directory joined with the relative path, for opening the file.
    std::filesystem::path path;
    // The file itself, so that the run never writes over an input, whatever
    // name an output reaches it by. Empty where the system gives none.
    std::optional<FileIdentity> identity;
    // The relative path less its extension ("sub/a"), '/'-separated.
    std::string outputStem;
    // The output directory joined with outputStem: the directory a package
    // unpacks into, and for a texture its converted file's path before the
    // extension.
    std::filesystem::path outputBase;

    // Where a loose texture's converted file goes: outputBase with ".", then
    // extension ("png"), appended. Appended, not replaced, since the stem may
    // hold dots of its own ("a.b.tex" becomes "a.b.png").
    std::filesystem::path TextureOutput(std::string_view extension) const;
};

struct InputCollection {
    // In byte order of their relative paths, the order a run takes them in.
    std::vector<CollectedInput> inputs;
    // One line for each directory that could not be read, whole or in part
    // ("could not read directory: <dir>"), to go on standard error. The
    // inputs of every other directory are collected all the same.
    std::vector<std::string> problems;
};

// Every package and texture below directory, at any depth. Symbolic links
// are passed over, to directories and to files alike, as is any file that is
// neither a directory nor a regular file. Every directory is descended,
// whatever its name ("x.pkg/" too), except the output directory where it
// lies below the input directory (compared as a file, not by name; the input
// directory itself is always read) and a directory reached a second time
// (through a bind mount). The walk keeps its own list of directories still to
// read, so a tree of any depth is walked in bounded stack. Throws nothing but
// std::bad_alloc.
InputCollection CollectInputs(const std::filesystem::path& directory, const std::filesystem::path& output);

}  // namespace PKG
