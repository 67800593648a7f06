#pragma once
// Reading a command's arguments from its one JSON object, with the exact failure texts the
// interface sees:
//
//   invalid args `url` for command `open_url`: command open_url missing required key url
//   invalid args `maxDistance` for command `detect_duplicates`: invalid type: string "3", expected u32
//
// A missing member or null gives "absent" for an optional parameter; a member of the wrong type is
// a failure even for an optional one; members no parameter names are ignored.
#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/fields.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tessaloom::app {

/// How the reader describes a value it did not expect.
std::string describe_json_value(const json& value);

std::string argument_error(std::string_view key, std::string_view command, std::string_view detail);

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
struct is_tuple : std::false_type {};
template <class... E>
struct is_tuple<std::tuple<E...>> : std::true_type {};

/// What a parameter of type T expects, as the reader words it ("u32", "a string", …).
template <class T>
std::string expected_name() {
    if constexpr (std::is_same_v<T, bool>) {
        return "a boolean";
    } else if constexpr (std::is_integral_v<T>) {
        return fmt::format("{}{}", std::is_signed_v<T> ? 'i' : 'u', sizeof(T) * 8);
    } else if constexpr (std::is_floating_point_v<T>) {
        return fmt::format("f{}", sizeof(T) * 8);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "a string";
    } else if constexpr (is_vector<T>::value) {
        return "a sequence";
    } else if constexpr (is_tuple<T>::value) {
        return fmt::format("a tuple of size {}", std::tuple_size_v<T>);
    } else {
        return "a value";
    }
}

/// Converts one JSON value to T; the failure is the mismatch description.
template <class T>
Result<T> convert_json(const json& v) {
    auto wrong_type = [&] { return fail(fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected_name<T>())); };
    if constexpr (std::is_same_v<T, json>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) return wrong_type();
        return v.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (v.is_number_unsigned()) {
            auto n = v.get<std::uint64_t>();
            if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return fail(fmt::format("invalid value: integer `{}`, expected {}", n, expected_name<T>()));
            return static_cast<T>(n);
        }
        if (v.is_number_integer()) {
            auto n = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                // JSON built in C++ from a signed int holds non-negative numbers as signed.
                if (n < 0 || static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    return fail(fmt::format("invalid value: integer `{}`, expected {}", n, expected_name<T>()));
                return static_cast<T>(n);
            } else {
                if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    return fail(fmt::format("invalid value: integer `{}`, expected {}", n, expected_name<T>()));
                return static_cast<T>(n);
            }
        }
        return wrong_type();
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number()) return wrong_type();
        return v.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) return wrong_type();
        return v.get<std::string>();
    } else if constexpr (is_vector<T>::value) {
        if (!v.is_array()) return wrong_type();
        T out;
        out.reserve(v.size());
        for (const auto& item : v) {
            auto r = convert_json<typename T::value_type>(item);
            if (!r) return fail(r.error());
            out.push_back(std::move(*r));
        }
        return out;
    } else if constexpr (is_tuple<T>::value) {
        // A fixed-length array whose elements are read strictly, in order; the first bad one fails.
        if (!v.is_array()) return wrong_type();
        if (v.size() != std::tuple_size_v<T>)
            return fail(fmt::format("invalid length {}, expected {}", v.size(), expected_name<T>()));
        return [&]<std::size_t... I>(std::index_sequence<I...>) -> Result<T> {
            T out;
            std::string error;
            auto take = [&]<std::size_t J>() {
                auto r = convert_json<std::tuple_element_t<J, T>>(v[J]);
                if (!r) {
                    error = std::move(r.error());
                    return false;
                }
                std::get<J>(out) = std::move(*r);
                return true;
            };
            if (!(take.template operator()<I>() && ...)) return fail(std::move(error));
            return out;
        }(std::make_index_sequence<std::tuple_size_v<T>>{});
    } else {
        // A record: its from_json decides; its complaint is the description.
        try {
            return v.get<T>();
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
}

/// The member `key` of `args`, or nullptr when missing.
inline const json* find_member(const json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

template <class T>
Result<T> read_required(const json& args, std::string_view key, std::string_view command) {
    const json* v = find_member(args, key);
    if (!v)
        return fail(argument_error(key, command, fmt::format("command {} missing required key {}", command, key)));
    auto r = convert_json<T>(*v);
    if (!r) return fail(argument_error(key, command, r.error()));
    return r;
}

template <class T>
Result<std::optional<T>> read_optional(const json& args, std::string_view key, std::string_view command) {
    const json* v = find_member(args, key);
    if (!v || v->is_null()) return std::optional<T>();
    auto r = convert_json<T>(*v);
    if (!r) return fail(argument_error(key, command, r.error()));
    return std::optional<T>(std::move(*r));
}

/// A record read member by member in the order of its field table (R::fields()): a member of
/// type std::optional<T> as read_optional reads it, any other as read_required; the first failure
/// is the error.
template <class R>
Result<R> read_fields(const json& args, std::string_view command) {
    R record;
    std::string error;
    const auto read = [&]<class M>(const Field<R, M>& field) {
        if (!error.empty()) return;
        if constexpr (is_optional<M>::value) {
            auto value = read_optional<typename M::value_type>(args, field.key, command);
            if (!value) error = std::move(value.error());
            else record.*field.member = std::move(*value);
        } else {
            auto value = read_required<M>(args, field.key, command);
            if (!value) error = std::move(value.error());
            else record.*field.member = std::move(*value);
        }
    };
    std::apply([&](const auto&... field) { (read(field), ...); }, R::fields());
    if (!error.empty()) return fail(std::move(error));
    return record;
}

}  // namespace tessaloom::app
