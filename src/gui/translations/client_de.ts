<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ZAV::Application</name>
    <message>
        <source>newer</source>
        <comment>newer software version</comment>
        <translation>neueren</translation>
    </message>
    <message>
        <source>older</source>
        <comment>older software version</comment>
        <translation>älteren</translation>
    </message>
    <message>
        <source>ignoring</source>
        <translation>das Ignorieren</translation>
    </message>
    <message>
        <source>deleting</source>
        <translation>das Löschen</translation>
    </message>
    <message>
        <source>Some settings were configured in %1 versions of this client and use features that are not available in this version.&lt;br&gt;&lt;br&gt;Continuing will mean &lt;b&gt;%2 these settings&lt;/b&gt;.&lt;br&gt;&lt;br&gt;The current configuration file was already backed up to &lt;i&gt;%3&lt;/i&gt;.</source>
        <translation>Einige Einstellungen wurden in %1 Versionen dieses Programms vorgenommen und nutzen Funktionen, die es in dieser Version nicht gibt.&lt;br&gt;&lt;br&gt;Fortfahren bedeutet &lt;b&gt;%2 dieser Einstellungen&lt;/b&gt;.&lt;br&gt;&lt;br&gt;Die aktuelle Konfigurationsdatei wurde bereits nach &lt;i&gt;%3&lt;/i&gt; gesichert.</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortfahren</translation>
    </message>
    <message>
        <source>%1 accounts</source>
        <comment>number of accounts imported</comment>
        <translation>%1 Konten</translation>
    </message>
    <message>
        <source>1 account</source>
        <translation>1 Konto</translation>
    </message>
    <message>
        <source>1 folder</source>
        <translation>1 Ordner</translation>
    </message>
    <message>
        <source>%1 folders</source>
        <comment>number of folders imported</comment>
        <translation>%1 Ordner</translation>
    </message>
    <message>
        <source>Imported %1 and %2 from a legacy desktop client.
%3</source>
        <comment>number of accounts and folders imported. list of users.</comment>
        <translation>%1 und %2 aus einem älteren Desktop-Programm übernommen.
%3</translation>
    </message>
</context>
<context>
    <name>main.cpp</name>
    <message>
        <source>System Tray not available</source>
        <translation>Infobereich nicht verfügbar</translation>
    </message>
    <message>
        <source>%1 requires on a working system tray. If you are running XFCE, please follow &lt;a href=&quot;http://docs.xfce.org/xfce/xfce4-panel/systray&quot;&gt;these instructions&lt;/a&gt;. Otherwise, please install a system tray application such as &quot;trayer&quot; and try again.</source>
        <translation>%1 braucht einen funktionierenden Infobereich der Kontrollleiste. Unter XFCE folgen Sie bitte &lt;a href="http://docs.xfce.org/xfce/xfce4-panel/systray"&gt;dieser Anleitung&lt;/a&gt;. Andernfalls installieren Sie bitte ein Programm für den Infobereich wie „trayer“ und versuchen es erneut.</translation>
    </message>
</context>
<context>
    <name>utility</name>
    <message>
        <source>Could not open browser</source>
        <translation>Browser konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>There was an error when launching the browser to go to URL %1. Maybe no default browser is configured?</source>
        <translation>Beim Start des Browsers für die Adresse %1 ist ein Fehler aufgetreten. Ist vielleicht kein Standardbrowser eingerichtet?</translation>
    </message>
    <message>
        <source>Could not open email client</source>
        <translation>E-Mail-Programm konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>There was an error when launching the email client to create a new message. Maybe no default email client is configured?</source>
        <translation>Beim Start des E-Mail-Programms für eine neue Nachricht ist ein Fehler aufgetreten. Ist vielleicht kein Standard-E-Mail-Programm eingerichtet?</translation>
    </message>
    <message>
        <source>Always available locally</source>
        <translation>Immer lokal verfügbar</translation>
    </message>
    <message>
        <source>Currently available locally</source>
        <translation>Derzeit lokal verfügbar</translation>
    </message>
    <message>
        <source>Some available online only</source>
        <translation>Teilweise nur online verfügbar</translation>
    </message>
    <message>
        <source>Available online only</source>
        <translation>Nur online verfügbar</translation>
    </message>
    <message>
        <source>Make always available locally</source>
        <translation>Immer lokal verfügbar machen</translation>
    </message>
    <message>
        <source>Free up local space</source>
        <translation>Lokalen Speicher freigeben</translation>
    </message>
</context>
</TS>
