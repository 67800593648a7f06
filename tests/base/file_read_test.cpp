/*
 * Exercises reading a whole file under a size limit and parsing JSON text, where failures come
 * back as error text in the result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/file_read.hpp"
#include "base/json_parse.hpp"

namespace fs = std::filesystem;
using namespace tessaloom;

namespace {

TEST(ReadFileWhole, BytesSystemErrorsAndTheSizeBound) {
    std::string tmpl = (fs::temp_directory_path() / "qv-read-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    // The explicit length keeps the bytes after the NUL; without it the string would end at "a".
    const std::string bytes("a\0b\xff", 4);
    std::ofstream(dir / "f.bin", std::ios::binary) << bytes;

    // The limit is inclusive: four bytes pass a limit of 4 and fail a limit of 3.
    EXPECT_EQ(read_file_whole(dir / "f.bin", 4).value(), bytes);
    EXPECT_EQ(read_file_whole(dir / "f.bin", 3).error(), "file is larger than 3 bytes");
    EXPECT_EQ(read_file_whole(dir / "missing", 10).error(), "No such file or directory");
    EXPECT_EQ(read_file_whole(dir, 10).error(), "Is a directory");
    fs::remove_all(dir);
}

TEST(ParseJson, ValueOrTheReadersComplaint) {
    EXPECT_EQ(parse_json(" [1, {\"a\": null}] \n").value().dump(), R"([1,{"a":null}])");
    const std::string error = parse_json("<html>").error();
    EXPECT_TRUE(error.starts_with("parse error at line 1, column 1")) << error;
    // Text after the first complete value is an error, not ignored.
    EXPECT_FALSE(parse_json("[1] x").has_value());
    EXPECT_FALSE(parse_json("").has_value());
    EXPECT_EQ(json_kind(json::object()), "an object");
}

}  // namespace
