<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>CExtEvent</name>
    <message>
        <source>&amp;Current</source>
        <translation>&amp;Aktuell</translation>
    </message>
    <message>
        <source>&amp;Next</source>
        <translation>&amp;Danach</translation>
    </message>
</context>
<context>
    <name>CMainDlg</name>
    <message>
        <source>&amp;Mute</source>
        <translation>&amp;Stumm</translation>
    </message>
    <message>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <source>Orvane - Radio</source>
        <translation>Orvane - Radio</translation>
    </message>
    <message>
        <source>No mixer control was found</source>
        <translation>Es wurde kein Mixer-Regler gefunden</translation>
    </message>
    <message>
        <source>&amp;TV</source>
        <translation>&amp;TV</translation>
    </message>
    <message>
        <source>&amp;Radio</source>
        <translation>&amp;Radio</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Delete &amp;All</source>
        <translation>&amp;Alle löschen</translation>
    </message>
    <message>
        <source>&amp;Export Channellist...</source>
        <translation>Kanalliste &amp;exportieren...</translation>
    </message>
    <message>
        <source>&amp;Import Channellist...</source>
        <translation>Kanalliste &amp;importieren...</translation>
    </message>
    <message>
        <source>DAT (*.dat)</source>
        <translation>DAT (*.dat)</translation>
    </message>
</context>
<context>
    <name>CRecordPlay</name>
    <message>
        <source>Recording File</source>
        <translation>Aufnahmedatei</translation>
    </message>
    <message>
        <source>Video Path</source>
        <translation>Videopfad</translation>
    </message>
    <message>
        <source>&amp;Automatic Stop</source>
        <translation>&amp;Automatischer Stopp</translation>
    </message>
</context>
<context>
    <name>CRecordingChooser</name>
    <message>
        <source>Open Recording</source>
        <translation>Aufnahme öffnen</translation>
    </message>
    <message>
        <source>Recording Folder</source>
        <translation>Aufnahmeordner</translation>
    </message>
</context>
<context>
    <name>CScanDialog</name>
    <message>
        <source>Channel Scan</source>
        <translation>Sendersuche</translation>
    </message>
    <message>
        <source>Scanning for programs please wait.</source>
        <translation>Programme werden gesucht, bitte warten.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Channel Number</source>
        <translation>Kanalnummer</translation>
    </message>
    <message>
        <source>Total Programs</source>
        <translation>Programme gesamt</translation>
    </message>
    <message>
        <source>New Programs</source>
        <translation>Neue Programme</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Scanning completed.</source>
        <translation>Suchlauf beendet.</translation>
    </message>
</context>
<context>
    <name>CSettings</name>
    <message>
        <source>Tuner</source>
        <translation>Tuner</translation>
    </message>
    <message>
        <source>Frequency in (kHz)</source>
        <translation>Frequenz in (kHz)</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Eingerastet</translation>
    </message>
    <message>
        <source>Bandwidth </source>
        <translation>Bandbreite </translation>
    </message>
    <message>
        <source>Offset Frequency</source>
        <translation>Frequenzversatz</translation>
    </message>
    <message>
        <source>Channel Number</source>
        <translation>Kanalnummer</translation>
    </message>
    <message>
        <source>&amp;Scan</source>
        <translation>&amp;Suchen</translation>
    </message>
    <message>
        <source>&amp;Auto Scan</source>
        <translation>Such&amp;lauf</translation>
    </message>
    <message>
        <source>Signal Strength</source>
        <translation>Signalstärke</translation>
    </message>
    <message>
        <source>Signal Quality</source>
        <translation>Signalqualität</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>&amp;Time Shifting</source>
        <translation>&amp;Zeitversetzt</translation>
    </message>
    <message>
        <source>T&amp;ime Synchronisation</source>
        <translation>&amp;Uhrzeit abgleichen</translation>
    </message>
    <message>
        <source>&amp;Program Information</source>
        <translation>&amp;Programminformation</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>&amp;German</source>
        <translation>&amp;Deutsch</translation>
    </message>
    <message>
        <source>E&amp;nglish</source>
        <translation>&amp;Englisch</translation>
    </message>
</context>
<context>
    <name>CTrayDialog</name>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Info...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Beenden</translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>No Signal</source>
        <translation>Kein Signal</translation>
    </message>
    <message>
        <source>Signal Too Weak</source>
        <translation>Signal zu schwach</translation>
    </message>
    <message>
        <source>Close Application</source>
        <translation>Programm beenden</translation>
    </message>
    <message>
        <source>Recording and Playback</source>
        <translation>Aufnahme und Wiedergabe</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Program Information</source>
        <translation>Programminformation</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info über</translation>
    </message>
    <message>
        <source>Program</source>
        <translation>Programm</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Aktuell</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Danach</translation>
    </message>
    <message>
        <source>Scanning completed.</source>
        <translation>Suchlauf beendet.</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <source>Driver</source>
        <translation>Treiber</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Kanal</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>Anbieter</translation>
    </message>
</context>
</TS>
