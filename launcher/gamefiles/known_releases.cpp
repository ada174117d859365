// The release table: the digests of the games' released executables, given
// to the build (launcher/gamefiles/known_releases.cmake). A row whose digest
// is empty matches nothing; a folder of that release is then recognised
// through its level containers only, and is not usable.
#include "gamefiles/inventory.h"

#ifndef TOVRIN_ORL_10_MD5
#error "TOVRIN_ORL_10_MD5 comes from the build (launcher/gamefiles/known_releases.cmake)"
#endif
#ifndef TOVRIN_ORL_16_MD5
#error "TOVRIN_ORL_16_MD5 comes from the build (launcher/gamefiles/known_releases.cmake)"
#endif
#ifndef TOVRIN_RK_EN_SHA256
#error "TOVRIN_RK_EN_SHA256 comes from the build (launcher/gamefiles/known_releases.cmake)"
#endif

namespace tovrin {

namespace {

const KnownDigest kKnownDigests[] = {
    {DigestKind::Md5, TOVRIN_ORL_10_MD5, 0, "Orl 1.0"},
    {DigestKind::Md5, TOVRIN_ORL_16_MD5, 0, "Orl 1.6"},
    {DigestKind::Sha256, TOVRIN_RK_EN_SHA256, 1, "RK EN ISO, unknown patch level"},
};

}  // namespace

std::span<const KnownDigest> knownReleaseDigests() {
    return kKnownDigests;
}

}  // namespace tovrin
