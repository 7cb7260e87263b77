/*
 * Checks FolderAccess::isProtected against security descriptors written in SDDL, which judge
 * converts to binary form before asking. Each row gives a descriptor, an optional user SID to
 * trust, and the expected verdict; the rows cover owners, entries that let others write, add,
 * delete or change the access list, inherit-only and denied entries, and an empty list. The
 * descriptor that FolderAccess::protectedDescriptor supplies is judged the same way. A null access
 * list is built by hand in its own test.
 */
#include "system/windows/folderaccess.h"

#include <QTest>

#include <sddl.h>

// Which access lists let only the system and administrators change the data folder; the
// descriptor given to a protected folder is one of them.
class TestFolderAccess : public QObject
{
    Q_OBJECT

private:
    // A descriptor that does not convert counts as not protected. An empty trustedUser leaves user
    // null, so nobody beyond the system and administrators is trusted.
    static bool judge(const QString &sddl, const QString &trustedUser)
    {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                reinterpret_cast<const wchar_t *>(sddl.utf16()), SDDL_REVISION_1, &descriptor,
                nullptr))
            return false;
        PSID user = nullptr;
        if (!trustedUser.isEmpty())
            ConvertStringSidToSidW(reinterpret_cast<const wchar_t *>(trustedUser.utf16()), &user);
        // Both buffers come from the system's conversion functions and are returned with LocalFree
        // once the verdict is taken.
        const bool result = FolderAccess::isProtected(descriptor, user);
        LocalFree(user);
        LocalFree(descriptor);
        return result;
    }

private slots:
    void isProtected_data()
    {
        QTest::addColumn<QString>("sddl");
        QTest::addColumn<QString>("trustedUser");
        QTest::addColumn<bool>("protectedFolder");
        const QString user = QStringLiteral("S-1-5-21-1-2-3-1001");
        // protectedDescriptor supplies the access-list part, so an administrators owner is put in
        // front of it to make a whole descriptor.
        QTest::newRow("as made") << QStringLiteral("O:BA") +
                                        QString::fromWCharArray(FolderAccess::protectedDescriptor())
                                 << QString() << true;
        QTest::newRow("owned by SYSTEM")
            << "O:SYD:(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)" << QString() << true;
        QTest::newRow("owned by TrustedInstaller")
            << "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
               "D:(A;;FA;;;SY)(A;;0x1200a9;;;WD)"
            << QString() << true;
        QTest::newRow("owned by a user")
            << "O:" + user + "D:(A;;FA;;;SY)(A;;FA;;;BA)" << QString() << false;
        QTest::newRow("users may change it")
            << "O:BAD:(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;BU)" << QString() << false;
        QTest::newRow("users may add files")
            << "O:BAD:(A;;FA;;;SY)(A;;0x100002;;;BU)" << QString() << false;
        QTest::newRow("everyone may delete")
            << "O:BAD:(A;;FA;;;BA)(A;;0x10000;;;WD)" << QString() << false;
        QTest::newRow("authenticated users, inherited only")
            << "O:BAD:(A;OICIIO;GA;;;AU)(A;;FA;;;BA)" << QString() << false;
        QTest::newRow("a user may change the access list")
            << "O:BAD:(A;;0x40000;;;" + user + ")" << QString() << false;
        // An inherit-only grant to the creator owner leaves the folder protected, unlike the same
        // grant to authenticated users in the row above.
        QTest::newRow("creator owner")
            << "O:BAD:(A;OICIIO;GA;;;CO)(A;;FA;;;BA)" << QString() << true;
        // A deny entry takes access away and never grants it, so one aimed at everyone does not
        // spoil the verdict.
        QTest::newRow("denied entries") << "O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)" << QString() << true;
        // An empty list grants nothing to anybody and passes; the null list, which grants
        // everything, is tested below.
        QTest::newRow("empty access list") << "O:BAD:" << QString() << true;
        // Without an owner the verdict is false, even though the list alone would pass.
        QTest::newRow("no owner") << "D:(A;;FA;;;BA)" << QString() << false;
        // A trusted user may own the folder and hold full access, but a second user with access
        // still fails it.
        QTest::newRow("the trusted user's own")
            << "O:" + user + "D:(A;;FA;;;" + user + ")(A;;FA;;;SY)" << user << true;
        QTest::newRow("another user beside the trusted one")
            << "O:" + user + "D:(A;;FA;;;" + user + ")(A;;FA;;;S-1-5-21-1-2-3-1002)" << user
            << false;
    }
    void isProtected()
    {
        QFETCH(QString, sddl);
        QFETCH(QString, trustedUser);
        QFETCH(bool, protectedFolder);
        QCOMPARE(judge(sddl, trustedUser), protectedFolder);
    }

    // A null access list lets everyone do everything (made by hand: Wine's SDDL parser reads
    // "D:NO_ACCESS_CONTROL" as an empty list).
    void nullAccessList()
    {
        // Built in absolute form on the stack, so the descriptor only points at the administrators
        // SID, and that buffer must outlive the call below.
        SECURITY_DESCRIPTOR descriptor;
        QVERIFY(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        BYTE administrators[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof(administrators);
        QVERIFY(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
        QVERIFY(SetSecurityDescriptorOwner(&descriptor, administrators, FALSE));
        // TRUE with a null pointer marks the access list as present but null, which differs from
        // the empty list in the rows above.
        QVERIFY(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
        // Called with the descriptor alone, relying on the default for the trusted-user parameter.
        QVERIFY(!FolderAccess::isProtected(&descriptor));
    }
};

QTEST_GUILESS_MAIN(TestFolderAccess)
#include "tst_folderaccess.moc"
