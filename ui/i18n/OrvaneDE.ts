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
    <name>CFirstStartHint</name>
    <message>
        <source>No channels yet: open the settings with the first button and press Auto Scan</source>
        <translation>Noch keine Sender: Öffnen Sie mit der ersten Schaltfläche die Einstellungen und drücken Sie Suchlauf</translation>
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
    <message>
        <source>Import dvbv5 &amp;channel file...</source>
        <translation>dvbv5-&amp;Kanaldatei importieren...</translation>
    </message>
    <message>
        <source>dvbv5 channel files (*.conf *.channel *.dvbv5)</source>
        <translation>dvbv5-Kanaldateien (*.conf *.channel *.dvbv5)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>The file %1 is not a channel file of dvbv5-scan.</source>
        <translation>Die Datei %1 ist keine Kanaldatei von dvbv5-scan.</translation>
    </message>
    <message>
        <source>The file %1 names no DVB-T or DVB-T2 service with a video or audio PID.</source>
        <translation>Die Datei %1 nennt keinen DVB-T- oder DVB-T2-Dienst mit Video- oder Audio-PID.</translation>
    </message>
    <message>
        <source>End of the recording: this is its last picture.
&quot;To the start&quot; on the recording page plays it again.</source>
        <translation>Ende der Aufnahme: Dies ist ihr letztes Bild.
&quot;Zum Anfang&quot; auf der Aufnahmeseite spielt sie erneut ab.</translation>
    </message>
    <message>
        <source>The programme&apos;s tables (PAT or PMT) could not be read, so there is no picture or sound.
The broadcast may be damaged: try another channel or scan again.</source>
        <translation>Die Tabellen des Programms (PAT oder PMT) konnten nicht gelesen werden, daher gibt es kein Bild und keinen Ton.
Die Sendung ist vielleicht beschädigt: Wählen Sie einen anderen Kanal oder suchen Sie erneut.</translation>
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
    <message>
        <source>To the start</source>
        <translation>Zum Anfang</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Play (Space)</source>
        <translation>Wiedergabe (Leertaste)</translation>
    </message>
    <message>
        <source>Pause (Space)</source>
        <translation>Pause (Leertaste)</translation>
    </message>
    <message>
        <source>Record (R)</source>
        <translation>Aufnehmen (R)</translation>
    </message>
    <message>
        <source>To the end (live)</source>
        <translation>Zum Ende (live)</translation>
    </message>
    <message>
        <source>Open a recording to play it</source>
        <translation>Eine Aufnahme zum Abspielen öffnen</translation>
    </message>
    <message>
        <source>Choose the video path (recordings and time shifting)</source>
        <translation>Videopfad wählen (Aufnahmen und Time Shifting)</translation>
    </message>
    <message>
        <source>Position: drag to seek (Ctrl+Left and Ctrl+Right step back and forward)</source>
        <translation>Position: zum Springen ziehen (Strg+Links und Strg+Rechts springen zurück und vor)</translation>
    </message>
    <message>
        <source>Recorded %1, %2</source>
        <translation>Aufgenommen %1, %2</translation>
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
    <name>CRecordingFeedback</name>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>Recording %1, %2</source>
        <translation>Aufnahme %1, %2</translation>
    </message>
    <message>
        <source>Recording not started: the folder cannot be written</source>
        <translation>Aufnahme nicht begonnen: Ordner nicht beschreibbar</translation>
    </message>
    <message>
        <source>Recording stopped: the file could not be written</source>
        <translation>Aufnahme beendet: Schreibfehler in der Datei</translation>
    </message>
    <message>
        <source>Recording stopped: the disk is full</source>
        <translation>Aufnahme beendet: Laufwerk voll</translation>
    </message>
    <message>
        <source>Recording stopped: too little free space</source>
        <translation>Aufnahme beendet: zu wenig freier Speicher</translation>
    </message>
    <message>
        <source>Recording stopped: the free space cannot be measured</source>
        <translation>Aufnahme beendet: freier Speicher unbekannt</translation>
    </message>
    <message>
        <source>live</source>
        <translation>live</translation>
    </message>
    <message>
        <source>Folder: %1, only %2 free; a recording keeps %3 free.</source>
        <translation>Ordner: %1, nur %2 frei; eine Aufnahme lässt %3 frei.</translation>
    </message>
    <message>
        <source>Folder: %1, its free space is unknown.</source>
        <translation>Ordner: %1, sein freier Speicher ist unbekannt.</translation>
    </message>
    <message>
        <source>Folder: %1, %2 free.</source>
        <translation>Ordner: %1, %2 frei.</translation>
    </message>
    <message>
        <source>Choose another video path with the folder button, or make the folder writable.</source>
        <translation>Wählen Sie mit der Ordner-Schaltfläche einen anderen Videopfad oder machen Sie den Ordner beschreibbar.</translation>
    </message>
    <message>
        <source>Check the drive, or choose another video path with the folder button.</source>
        <translation>Prüfen Sie das Laufwerk oder wählen Sie mit der Ordner-Schaltfläche einen anderen Videopfad.</translation>
    </message>
    <message>
        <source>Free some space, or choose another video path with the folder button.</source>
        <translation>Geben Sie Speicher frei oder wählen Sie mit der Ordner-Schaltfläche einen anderen Videopfad.</translation>
    </message>
    <message>
        <source>Choose another video path with the folder button.</source>
        <translation>Wählen Sie mit der Ordner-Schaltfläche einen anderen Videopfad.</translation>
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
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>The viewer uses this device from its next start.</source>
        <translation>Dieses Gerät wird ab dem nächsten Start verwendet.</translation>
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
    <name>DeviceChoice</name>
    <message>
        <source>The DVB receiver %1 cannot be opened: permission denied.

Add your user to the group video:
    sudo usermod -aG video $USER
then log out and log in again.</source>
        <translation>Der DVB-Empfänger %1 lässt sich nicht öffnen: Zugriff verweigert.

Nehmen Sie Ihren Benutzer in die Gruppe video auf:
    sudo usermod -aG video $USER
und melden Sie sich danach ab und wieder an.</translation>
    </message>
    <message>
        <source>The DVB receiver %1 is in use by another program (%2).

Close that program and start again.</source>
        <translation>Der DVB-Empfänger %1 wird von einem anderen Programm benutzt (%2).

Beenden Sie dieses Programm und starten Sie erneut.</translation>
    </message>
    <message>
        <source>The DVB receiver %1 is in use by another program.

Close that program and start again.</source>
        <translation>Der DVB-Empfänger %1 wird von einem anderen Programm benutzt.

Beenden Sie dieses Programm und starten Sie erneut.</translation>
    </message>
    <message>
        <source>No receiver found.

Neither the module&apos;s driver is installed nor is there a Linux DVB adapter (%1 is missing or has no frontend).
Plug in the DVB-T/T2 receiver and check that its driver and firmware are installed: the kernel log (dmesg) names missing firmware.</source>
        <translation>Kein Empfänger gefunden.

Weder ist der Treiber des Moduls installiert, noch gibt es einen Linux-DVB-Adapter (%1 fehlt oder hat kein Frontend).
Schließen Sie den DVB-T/T2-Empfänger an und prüfen Sie, ob sein Treiber und seine Firmware installiert sind: das Kernel-Protokoll (dmesg) nennt fehlende Firmware.</translation>
    </message>
    <message>
        <source>Receiver module</source>
        <translation>Empfangsmodul</translation>
    </message>
    <message>
        <source>Emulated module</source>
        <translation>Emuliertes Modul</translation>
    </message>
    <message>
        <source>Linux DVB: %1 (%2)</source>
        <translation>Linux DVB: %1 (%2)</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>in use</source>
        <translation>belegt</translation>
    </message>
    <message>
        <source>cannot be opened</source>
        <translation>lässt sich nicht öffnen</translation>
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
