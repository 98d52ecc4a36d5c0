/*
 * Decides whether a mail server's certificate chain is acceptable for a host, and says why when it
 * is not. verify() parses the DER chain, checks it with GnuTLS against one process-wide trust
 * list, and turns the status bits into a localized reason plus a detail for the log. The list is
 * built on first use and again after setExtraTrustedCertificates(), which only marks it stale;
 * loadTrustedAuthorities() does the same work ahead of time. One mutex covers the list and its
 * flags, and stays locked through the check.
 */
#include "mail/transport/MailCertificateVerifier.h"

#include "preferences/L10n.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <vector>

namespace tarno::mail {

namespace {

// The trusted authorities, parsed once: the system's bundle holds over a
// hundred certificates, and a sync opens a session for every batch.
struct Anchors
{
    QMutex mutex;
    QByteArray extra;
    gnutls_x509_trust_list_t list = nullptr;
    // False after a rebuild that found no authority at all; verify() then refuses with a reason of
    // its own instead of blaming the server's issuer.
    bool any = false;
    bool stale = true;
};

// The static is created once, on first use, under the language's own guard; the other members may
// be touched only with the mutex held.
Anchors& anchors()
{
    static Anchors a;
    return a;
}

// With the mutex held.
void rebuild(Anchors& a)
{
    // The 1 frees the old authorities along with the list, so no check may still be using it; the
    // callers' lock sees to that.
    if (a.list)
        gnutls_x509_trust_list_deinit(a.list, 1);
    gnutls_x509_trust_list_init(&a.list, 0);
    const int system = gnutls_x509_trust_list_add_system_trust(a.list, 0, 0);
    int added = 0;
    if (!a.extra.isEmpty()) {
        gnutls_datum_t pem{reinterpret_cast<unsigned char*>(a.extra.data()),
                           static_cast<unsigned>(a.extra.size())};
        added = gnutls_x509_trust_list_add_trust_mem(a.list, &pem, nullptr, GNUTLS_X509_FMT_PEM, 0, 0);
    }
    // Both calls return how many authorities they added, or a negative code on failure, so only a
    // count above 0 means there is an anchor.
    a.any = system > 0 || added > 0;
    a.stale = false;
}

QString gnutlsText(int rc)
{
    return QString::fromUtf8(gnutls_strerror(rc));
}

// What the user can act on: a wrong host name, an authority not trusted
// here (a private CA, a self-signed certificate), an expired certificate.
QString reasonFor(unsigned status)
{
    using preferences::localized;
    const std::pair<unsigned, QString> reasons[] = {
        {GNUTLS_CERT_UNEXPECTED_OWNER, localized(u"证书与主机名不符")},
        {GNUTLS_CERT_SIGNER_NOT_FOUND, localized(u"证书颁发者未知")},
        {GNUTLS_CERT_SIGNER_NOT_CA, localized(u"证书颁发者不是证书颁发机构")},
        {GNUTLS_CERT_EXPIRED, localized(u"证书已过期")},
        {GNUTLS_CERT_NOT_ACTIVATED, localized(u"证书尚未生效")},
        {GNUTLS_CERT_REVOKED, localized(u"证书已被吊销")},
        {GNUTLS_CERT_INSECURE_ALGORITHM, localized(u"证书使用了不安全的算法")},
        {GNUTLS_CERT_PURPOSE_MISMATCH, localized(u"证书不能用于服务器认证")},
        {GNUTLS_CERT_SIGNATURE_FAILURE, localized(u"证书签名无效")},
    };
    // Several bits can be set at once: an expired certificate for another host gives
    // "证书与主机名不符，证书已过期", in the order of the table.
    QStringList found;
    for (const auto& [flag, text] : reasons) {
        if (status & flag)
            found << text;
    }
    // A status whose bits have no row, such as GNUTLS_CERT_INVALID alone, still gets a general
    // sentence.
    return found.isEmpty() ? localized(u"证书不受信任") : found.join(localized(u"，"));
}

} // namespace

void MailCertificateVerifier::setExtraTrustedCertificates(const QByteArray& pem)
{
    Anchors& a = anchors();
    const QMutexLocker lock(&a.mutex);
    a.extra = pem;
    a.stale = true;
}

void MailCertificateVerifier::loadTrustedAuthorities()
{
    Anchors& a = anchors();
    const QMutexLocker lock(&a.mutex);
    if (a.stale)
        rebuild(a);
}

std::optional<MailCertificateVerifier::Rejection> MailCertificateVerifier::verify(const QByteArrayList& chain,
                                                                                  const QString& host)
{
    if (chain.isEmpty())
        return Rejection{preferences::localized(u"服务器未提供证书"),
                         QStringLiteral("the server presented no certificate")};

    std::vector<gnutls_x509_crt_t> certs;
    std::optional<Rejection> failure;
    for (const QByteArray& der : chain) {
        gnutls_x509_crt_t crt = nullptr;
        gnutls_x509_crt_init(&crt);
        gnutls_datum_t datum{reinterpret_cast<unsigned char*>(const_cast<char*>(der.constData())),
                             static_cast<unsigned>(der.size())};
        const int rc = gnutls_x509_crt_import(crt, &datum, GNUTLS_X509_FMT_DER);
        if (rc < 0) {
            // One unreadable certificate refuses the whole chain. This one is not in certs yet, so
            // the clean-up loop at the end would miss it.
            gnutls_x509_crt_deinit(crt);
            failure = Rejection{preferences::localized(u"证书无法读取"),
                                QStringLiteral("unreadable certificate: ") + gnutlsText(rc)};
            break;
        }
        certs.push_back(crt);
    }

    Anchors& a = anchors();
    // Taken only after the parsing, which needs no shared state, and held to the end: a rebuild on
    // another thread would free the list under the check.
    const QMutexLocker lock(&a.mutex);
    if (!failure) {
        if (a.stale)
            rebuild(a);
        if (!a.any)
            failure = Rejection{preferences::localized(u"没有受信任的证书颁发机构"),
                                QStringLiteral("no trusted certificate authorities")};
    }

    if (!failure) {
        const QByteArray name = host.toUtf8();
        std::vector<gnutls_typed_vdata_st> data;
        const QHostAddress address(host);
        // Declared outside the branch because data keeps only pointers; the bytes must live until
        // the check has run.
        QByteArray rawAddress;
        if (!address.isNull()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                const quint32 v4 = address.toIPv4Address();
                rawAddress = QByteArray(4, '\0');
                for (int i = 0; i < 4; ++i)
                    rawAddress[i] = static_cast<char>((v4 >> (24 - 8 * i)) & 0xff);
            } else {
                const Q_IPV6ADDR v6 = address.toIPv6Address();
                rawAddress = QByteArray(reinterpret_cast<const char*>(v6.c), 16);
            }
            data.push_back({GNUTLS_DT_IP_ADDRESS, reinterpret_cast<unsigned char*>(rawAddress.data()),
                            static_cast<unsigned>(rawAddress.size())});
        } else {
            // Size 0 tells GnuTLS that the data is a null-terminated string.
            data.push_back({GNUTLS_DT_DNS_HOSTNAME,
                            reinterpret_cast<unsigned char*>(const_cast<char*>(name.constData())), 0});
        }
        data.push_back({GNUTLS_DT_KEY_PURPOSE_OID,
                        reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)), 0});
        unsigned status = 0;
        const int rc = gnutls_x509_trust_list_verify_crt2(
            a.list, certs.data(), static_cast<unsigned>(certs.size()), data.data(),
            static_cast<unsigned>(data.size()), 0, &status, nullptr);
        // A negative rc means the check itself could not be carried out. A refused chain returns 0
        // with bits in status, so both have to be looked at.
        if (rc < 0) {
            failure = Rejection{preferences::localized(u"证书不受信任"), gnutlsText(rc)};
        } else if (status != 0) {
            failure = Rejection{reasonFor(status), QStringLiteral("certificate not trusted")};
            // If printing fails, the general detail set above stays. The printed text is allocated
            // by GnuTLS and has to be released with gnutls_free.
            gnutls_datum_t out{};
            if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) == 0) {
                failure->detail =
                    QString::fromUtf8(reinterpret_cast<const char*>(out.data), static_cast<int>(out.size));
                gnutls_free(out.data);
            }
        }
    }

    for (auto* crt : certs)
        gnutls_x509_crt_deinit(crt);
    return failure;
}

} // namespace tarno::mail
