// The HTTP client policy's redirects, against loopback servers, one of them speaking TLS with a certificate
// made for the test and trusted by the test's own requests only.

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <memory>

#include "src/patcher/transport/http_transfer.hpp"
#include "tests/support/local_http_server.hpp"
#include "tests/support/scratch_folder.hpp"

namespace halvern::patcher::transport {
namespace {

using testing::LocalHttpServer;
using testing::LocalHttpsServer;

// A unique_ptr whose deleter calls the given free function; the function is part of the type, so
// no deleter is stored per object.
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

// A failed ASSERT here returns from write_pem only, and the caller goes on.
void write_pem(const std::filesystem::path& path, const std::function<int(BIO*)>& write) {
    Owned<BIO, BIO_free_all> file(BIO_new_file(path.c_str(), "w"));
    ASSERT_TRUE(file);
    ASSERT_EQ(write(file.get()), 1);
}

// A self-signed certificate for 127.0.0.1, valid for an hour, and its key, as PEM files in `folder`.
void make_certificate(const std::filesystem::path& folder) {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> certificate(X509_new());
    ASSERT_TRUE(key && certificate);
    // The version value 2 means an X.509 v3 certificate, which the subjectAltName extension below
    // requires.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Valid from a minute before now until an hour after.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Setting the issuer to the subject makes the certificate self-signed; the key signs it below.
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate itself is both the issuer and the subject of the extension context.
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> address(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"));
    ASSERT_TRUE(address);
    X509_add_ext(certificate.get(), address.get(), -1);
    ASSERT_GT(X509_sign(certificate.get(), key.get(), EVP_sha256()), 0);
    write_pem(folder / "certificate.pem",
              [&](BIO* file) { return PEM_write_bio_X509(file, certificate.get()); });
    write_pem(folder / "key.pem", [&](BIO* file) {
        // The key is written without encryption, so the server can load it with no passphrase.
        return PEM_write_bio_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

struct Fetched {
    CURLcode result;
    std::string body;
};

// A GET of `url` under the launcher's policy, trusting the test's certificate.
Fetched fetch(const std::string& url, const std::filesystem::path& certificate) {
    Owned<CURL, curl_easy_cleanup> easy(curl_easy_init());
    std::string body;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    // CAINFO is set after the policy call, so the later setting is the one in force, and only this
    // request trusts the test certificate.
    apply_http_client_policy(easy.get(), url);
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO, certificate.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    // The unary plus turns the capture-free lambda into the plain function pointer that curl's
    // variadic setopt needs. Returning size*count tells curl that every byte was taken.
    curl_easy_setopt(
        easy.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
    const CURLcode result = curl_easy_perform(easy.get());
    return {result, body};
}

class HttpsRedirects : public ::testing::Test {
protected:
    HttpsRedirects() {
        make_certificate(scratch_.path());
        // The HTTPS server is made only after the certificate and key files exist, which is why it
        // is held by pointer.
        https_ = std::make_unique<LocalHttpsServer>((scratch_ / "certificate.pem").c_str(),
                                                    (scratch_ / "key.pem").c_str());
        // Both servers get the same three routes, so a redirect can start on either scheme.
        for (httplib::Server* routes :
             std::initializer_list<httplib::Server*>{&https_->routes(), &http_.routes()}) {
            routes->Get("/installer", [this](const httplib::Request&, httplib::Response& response) {
                // Counted in the fixture so the tests can tell whether the installer was ever
                // served.
                ++installer_requests_;
                response.set_content("installer", "application/octet-stream");
            });
            routes->Get("/to-http", [this](const httplib::Request&, httplib::Response& response) {
                response.set_redirect(http_.url("/installer"));
            });
            routes->Get("/to-https", [this](const httplib::Request&, httplib::Response& response) {
                response.set_redirect(https_->url("/installer"));
            });
        }
        // Routes are added before either server starts.
        http_.start();
        https_->start();
    }

    std::filesystem::path certificate() const { return scratch_ / "certificate.pem"; }

    archive::testing::ScratchFolder scratch_;
    LocalHttpServer http_;
    std::unique_ptr<LocalHttpsServer> https_;
    std::atomic<int> installer_requests_ = 0;
};

TEST_F(HttpsRedirects, ARequestMadeOverHttpsIsNeverRedirectedToPlainHttp) {
    const auto fetched = fetch(https_->url("/to-http"), certificate());
    // An HTTPS request redirected to plain HTTP fails as an unsupported protocol, and the plain
    // server never gets the installer request.
    EXPECT_EQ(fetched.result, CURLE_UNSUPPORTED_PROTOCOL) << curl_easy_strerror(fetched.result);
    EXPECT_EQ(installer_requests_, 0);
}

TEST_F(HttpsRedirects, OtherRedirectsAreFollowed) {
    // HTTPS to HTTPS, HTTP to HTTP and HTTP to HTTPS are all followed.
    for (const auto& url : {https_->url("/to-https"), http_.url("/to-http"), http_.url("/to-https")}) {
        SCOPED_TRACE(url);
        const auto fetched = fetch(url, certificate());
        EXPECT_EQ(fetched.result, CURLE_OK) << curl_easy_strerror(fetched.result);
        EXPECT_EQ(fetched.body, "installer");
    }
    // One installer request for each of the three redirects.
    EXPECT_EQ(installer_requests_, 3);
}

TEST(HttpsUrl, TheSchemeInAnyCase) {
    EXPECT_TRUE(is_https_url("https://a.test/x"));
    EXPECT_TRUE(is_https_url("HTTPS://a.test/x"));
    EXPECT_FALSE(is_https_url("http://a.test/x"));
    // The scheme counts only with both slashes after it.
    EXPECT_FALSE(is_https_url("https:/a"));
}

}  // namespace
}  // namespace halvern::patcher::transport
