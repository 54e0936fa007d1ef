// The fields of the element and geodetic series, declared once, in their one
// order (and the slots of the records, below): the stored series of
// COEEphemeris and GeoStateEphemeris, the fields of COE_dt and GeoState_dt
// (astrovelkin.datamodel builds the two dtypes from these lists, which
// _platform exports) and the values the records keep. Every other list of
// them is derived from these.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace astrovelkin::support {

inline constexpr std::array<const char *, 7> kElementFields = {"ecc", "sma", "inc", "raa", "arp", "tra", "slr"};
inline constexpr std::array<const char *, 6> kGeodeticFields = {"lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot"};

// The object slots of the state records, declared once: astrovelkin.state.state
// gives its classes these __slots__ (_platform exports them), and item access
// writes the slots by these names (framework/records.cpp). State's slots are
// shared by the three records; each kind adds its own.
inline constexpr std::array<const char *, 3> kStateSlots = {"_epoch", "_frame", "_mass"};
inline constexpr std::array<const char *, 2> kStateVectorSlots = {"_r", "_v"};
inline constexpr std::array<const char *, 4> kCOESlots = {"_GM", "_Re", "_names", "_values"};
inline constexpr std::array<const char *, 3> kGeoStateSlots = {"_ell", "_names", "_values"};

// The position of `name` in `fields`; a name that is not there does not
// compile.
template <std::size_t N>
consteval std::size_t field_index(const std::array<const char *, N> &fields, std::string_view name) {
    for (std::size_t k = 0; k < N; ++k)
        if (std::string_view(fields[k]) == name) return k;
    throw "not a field";
}

// True when `a` and `b` hold the same names in the same order.
template <std::size_t N, std::size_t M>
consteval bool same_names(const std::array<const char *, N> &a, const std::array<const char *, M> &b) {
    if (N != M) return false;
    for (std::size_t k = 0; k < N; ++k)
        if (std::string_view(a[k]) != std::string_view(b[k])) return false;
    return true;
}

// `name` when `fields` holds it; a name that is not there does not compile.
template <std::size_t N>
consteval const char *field_name(const std::array<const char *, N> &fields, std::string_view name) {
    return fields[field_index(fields, name)];
}

// The names `first` followed by those of each of `lists`: a member list of
// the override checks ("to_numpy" and the stored series, say).
template <std::size_t... N>
std::vector<const char *> names_of(std::initializer_list<const char *> first,
                                   const std::array<const char *, N> &...lists) {
    std::vector<const char *> names(first);
    (names.insert(names.end(), lists.begin(), lists.end()), ...);
    return names;
}

}  // namespace astrovelkin::support
