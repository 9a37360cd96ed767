#pragma once

// Exact intermediate arithmetic for amounts: products of two 64-bit unit counts need 128 bits.
namespace platform::db::detail {
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;
} // namespace platform::db::detail
