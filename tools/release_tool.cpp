// The publisher's side of the update feed: makes the signing key and signs releases.
//
//   release_tool keygen --out KEY.pem          new Ed25519 private key (mode 0600, never
//                                              replaces a file); prints the public key
//   release_tool public-key --key KEY.pem      prints the public key: 64 hex digits + LF,
//                                              the form of the UPDATE_PUBLIC_KEY setting
//   release_tool sign --key KEY.pem --installer FILE --version VERSION [--target TARGET]
//                                              prints the feed's release object with the
//                                              file's true size and digest and its signature
//
// The installer is published as "{base}/{target}/velmoria-{version}-{target}.{kind}".
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/json_writer.hpp"
#include "common/strict_json.hpp"
#include "common/unique_fd.hpp"
#include "cores/installed.hpp"
#include "updates/check.hpp"
#include "updates/feed.hpp"
#include "updates/semver.hpp"

namespace fs = std::filesystem;
using namespace velmoria;
using namespace velmoria::updates;

namespace {

// Runs one of three commands: making an Ed25519 key file, printing its public half, or signing an
// installer into a release object for the feed. main checks the options and hands over to one
// function per command, and the private key passes from one run to the next as a PEM file. Results
// go to standard output and messages to standard error, so the output can be redirected. The exit
// status is 2 for wrong usage and 1 for a command that failed.
int usage() {
    std::cerr << "usage: release_tool keygen --out KEY.pem\n"
                 "       release_tool public-key --key KEY.pem\n"
                 "       release_tool sign --key KEY.pem --installer FILE --version VERSION [--target TARGET]\n";
    return 2;
}

int fail(const std::string& text) {
    std::cerr << "release_tool: " << text << "\n";
    return 1;
}

std::optional<std::string> read_text(const fs::path& path) {
    auto bytes = json::read_file_bytes(path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

int keygen(const fs::path& out) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) return fail("key generation failed");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    EVP_PKEY_free(key);
    char* data = nullptr;
    // The pointer refers to memory owned by the BIO, so the text is copied into a string before
    // the BIO is freed.
    const long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(len));
    BIO_free(bio);

    // O_EXCL makes the open fail if anything already has that name, so an existing key is kept.
    // The mode applies from creation, so there is no moment with wider permissions.
    UniqueFd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return fail("cannot create " + out.string() + ": " + std::strerror(errno));
    if (!write_all(fd.get(), pem.data(), pem.size())) {
        // A partial file is removed, as O_EXCL would otherwise make the next attempt with the same
        // name fail.
        fd.reset();
        ::unlink(out.c_str());
        return fail("cannot write " + out.string());
    }
    // Some write errors show up only at sync or close, so both are checked before the public key
    // is printed.
    if (::fsync(fd.get()) != 0 || fd.reset() != 0) return fail("cannot write " + out.string());
    auto pub = ed25519_public_hex(pem);
    if (!pub) return fail(pub.error());
    std::cout << *pub << "\n";
    return 0;
}

int public_key(const fs::path& key_file) {
    auto pem = read_text(key_file);
    if (!pem) return fail("cannot read " + key_file.string());
    auto pub = ed25519_public_hex(*pem);
    if (!pub) return fail(pub.error());
    std::cout << *pub << "\n";
    return 0;
}

int sign(const fs::path& key_file, const fs::path& installer, const std::string& version_text,
         const std::string& target) {
    auto pem = read_text(key_file);
    if (!pem) return fail("cannot read " + key_file.string());
    auto version = parse_semver(version_text);
    if (!version) return fail("not a semantic version: " + version_text);
    if (!version->build.empty()) return fail("build metadata is not allowed in a release version");
    if (!version->pre.empty() && !is_beta_prerelease(version->pre_text()))
        return fail("only beta pre-releases (beta.N) can be published");
    const auto kind = installer_kind_for(target);
    if (!kind) return fail("unknown target: " + target);

    std::error_code ec;
    // symlink_status does not follow links, so a link is refused even when it points to a regular
    // file.
    const auto status = fs::symlink_status(installer, ec);
    if (ec || !fs::is_regular_file(status)) return fail("not a regular file: " + installer.string());
    const uint64_t size = fs::file_size(installer, ec);
    if (ec) return fail("cannot read " + installer.string() + ": " + ec.message());
    if (size < 1 || size > INSTALLER_SIZE_MAX) return fail("installer size out of range: " + std::to_string(size));
    auto digest = cores::file_sha256_hex(installer);
    if (!digest) return fail("cannot read " + installer.string() + ": " + digest.error().message);
    // The size is read again after hashing; a different length means the size and digest may
    // describe different contents.
    if (fs::file_size(installer, ec) != size || ec) return fail("the installer changed while it was read");

    // The text rebuilt from the parsed version, not the argument, goes into both the file name and
    // the feed, so the two agree.
    const std::string canonical = version->text();
    const std::string file_name = release_file_name(canonical, target, *kind);
    // The signed message is built from the file name, size and digest. As the name is made from
    // version, target and kind, the signature is tied to those as well.
    auto signature = ed25519_sign_hex(*pem, signed_release_message(file_name, size, *digest));
    if (!signature) return fail(signature.error());

    json::Document release;
    release["version"] = canonical;
    release["size"] = size;
    release["sha256"] = *digest;
    release["signature"] = *signature;
    std::cout << json::write_text(release) << "\n";
    std::cerr << "publish as " << target << "/" << file_name << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    std::map<std::string, std::string> opts;
    for (int i = 2; i < argc; i += 2) {
        const std::string name = argv[i];
        // Options come in pairs, and the leading dashes are dropped: --key is stored as key. A
        // repeated option replaces the earlier value and counts once.
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) return usage();
        opts[name.substr(2)] = argv[i + 1];
    }
    auto has = [&](const char* k) { return opts.count(k) != 0; };
    if (command == "keygen" && has("out") && opts.size() == 1) return keygen(opts["out"]);
    if (command == "public-key" && has("key") && opts.size() == 1) return public_key(opts["key"]);
    if (command == "sign" && has("key") && has("installer") && has("version")) {
        const std::string target = has("target") ? opts["target"] : std::string(HOST_TARGET);
        // The count exposes unknown options: key, installer, version and out make four, but
        // without a target three are expected, so usage is shown.
        if (opts.size() != (has("target") ? 4u : 3u)) return usage();
        return sign(opts["key"], opts["installer"], opts["version"], target);
    }
    return usage();
}
