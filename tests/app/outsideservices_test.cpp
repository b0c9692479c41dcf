/*
 * Checks two start-up rules for outside services. defaultCaBundlePath gives a ca-bundle.crt only
 * when it lies beside the program, and ignores one planted in the current folder. Every built-in
 * service address must parse in strict mode as an https URL with a host.
 */
#include "app/applicationpaths.h"
#include "app/serviceaddresses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

TEST(CaBundlePath, OnlyTheBundleBesideTheProgramIsTrusted)
{
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/ca-bundle.crt");
    // The test creates and removes this file itself; a copy left over would hide the case without
    // a bundle.
    ASSERT_FALSE(QFileInfo::exists(besideProgram)) << "left over from an earlier run";
    QTemporaryDir startFolder;
    ASSERT_TRUE(startFolder.isValid());
    QFile planted(startFolder.filePath(QStringLiteral("ca-bundle.crt")));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("-----BEGIN CERTIFICATE-----\n");
    planted.close();
    const QString previous = QDir::currentPath();
    // Making the planted folder current means any lookup relative to the working directory would
    // find the planted bundle.
    ASSERT_TRUE(QDir::setCurrent(startFolder.path()));

    const QString withoutBundle = defaultCaBundlePath();

    QFile bundle(besideProgram);
    ASSERT_TRUE(bundle.open(QIODevice::WriteOnly));
    bundle.close();
    const QString withBundle = defaultCaBundlePath();
    bundle.remove();
    // The working directory goes back before the checks, so no failure leaves it changed.
    QDir::setCurrent(previous);

    EXPECT_TRUE(withoutBundle.isEmpty()) << "a bundle in the start folder is not used: " << withoutBundle.toStdString();
    EXPECT_EQ(withBundle, besideProgram);
}

TEST(ServiceAddresses, EveryBuiltInAddressIsHttps)
{
    const ServiceAddresses addresses = defaultServiceAddresses();
    for (const QString &address :
         {addresses.loomcrate, addresses.versionDocument, addresses.catalogRelease, addresses.telemetry}) {
        SCOPED_TRACE(address.toStdString());
        // StrictMode makes malformed addresses invalid instead of being quietly accepted.
        const QUrl url(address, QUrl::StrictMode);
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_FALSE(url.host().isEmpty());
    }
}
