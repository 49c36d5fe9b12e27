<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
    <context>
        <name>AboutDialog</name>
        <message>
            <source>About Tavrin</source>
            <translation>Über Tavrin</translation>
        </message>
        <message>
            <source>Tavrin</source>
            <translation>Tavrin</translation>
        </message>
        <message>
            <source>v.xy</source>
            <translation>v.xy</translation>
        </message>
        <message>
            <source>A Qt-based graphical user interface for systemd's journalctl command</source>
            <translation>Eine Qt-basierte grafische Oberfläche für den Befehl journalctl von systemd</translation>
        </message>
        <message>
            <source>&lt;h3&gt;Release notes&lt;/h3&gt;
&lt;p&gt;&lt;b&gt;0.6&lt;/b&gt;&lt;/p&gt;
&lt;ul&gt;
&lt;li&gt;Lists the boots of the journal, with each boot's machine in a journal of several machines, and opens the journal of one boot, of the current boot or the complete journal, also from the command line.&lt;/li&gt;
&lt;li&gt;Narrows the journal by priority, time range, syslog identifiers, systemd units, machines and message text (matched or hidden); follows it live or shows the newest entries first.&lt;/li&gt;
&lt;li&gt;Shows journalctl's colours in a fixed-width font, and every field of an entry on a double click.&lt;/li&gt;
&lt;li&gt;Keeps journals of millions of lines while the window stays responsive; finds plain text or regular expressions in them and exports the shown text or a selection.&lt;/li&gt;
&lt;li&gt;Reads the journal of this machine, a copied journal folder or journal files, or the journal of a remote host over SSH, with password or key-file login, host-key verification and saved connections.&lt;/li&gt;
&lt;li&gt;Says why a command failed, in journalctl's own words; shows how much disk space the journal takes.&lt;/li&gt;
&lt;li&gt;Remembers its windows and choices and offers the last host again at start; speaks German.&lt;/li&gt;
&lt;/ul&gt;
&lt;h3&gt;Licence&lt;/h3&gt;
&lt;p&gt;Tavrin is free software: you can redistribute it and/or modify it under the terms of the GNU General Public License as published by the Free Software Foundation, either version 3 of the License, or (at your option) any later version (GPL-3.0-or-later).&lt;/p&gt;
&lt;p&gt;Tavrin is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public License, in the file LICENSE that comes with Tavrin, for more details.&lt;/p&gt;</source>
            <translation>&lt;h3&gt;Versionshinweise&lt;/h3&gt;
&lt;p&gt;&lt;b&gt;0.6&lt;/b&gt;&lt;/p&gt;
&lt;ul&gt;
&lt;li&gt;Listet die Systemstarts des Journals auf, in einem Journal mehrerer Rechner mit dem Rechner jedes Systemstarts, und öffnet das Journal eines Systemstarts, des aktuellen Systemstarts oder das vollständige Journal, auch von der Befehlszeile aus.&lt;/li&gt;
&lt;li&gt;Grenzt das Journal nach Priorität, Zeitraum, Syslog-Kennungen, systemd-Units, Rechnern und Meldungstext ein (passend oder ausgeblendet); verfolgt es live oder zeigt die neuesten Einträge zuerst.&lt;/li&gt;
&lt;li&gt;Zeigt die Farben von journalctl in einer Schrift fester Breite und auf Doppelklick jedes Feld eines Eintrags.&lt;/li&gt;
&lt;li&gt;Hält Journale von Millionen Zeilen, ohne dass das Fenster hängt; findet Text oder reguläre Ausdrücke darin und exportiert den angezeigten Text oder einen Ausschnitt.&lt;/li&gt;
&lt;li&gt;Liest das Journal dieses Rechners, einen kopierten Journal-Ordner oder Journal-Dateien, oder das Journal eines entfernten Rechners über SSH, mit Anmeldung per Passwort oder Schlüsseldatei, Prüfung des Rechnerschlüssels und gespeicherten Verbindungen.&lt;/li&gt;
&lt;li&gt;Sagt in den Worten von journalctl, warum ein Befehl fehlschlug; zeigt, wie viel Platz das Journal auf der Festplatte belegt.&lt;/li&gt;
&lt;li&gt;Merkt sich seine Fenster und Einstellungen und bietet beim Start den letzten Rechner wieder an; spricht Deutsch.&lt;/li&gt;
&lt;/ul&gt;
&lt;h3&gt;Lizenz&lt;/h3&gt;
&lt;p&gt;Tavrin ist freie Software: Sie können es unter den Bedingungen der GNU General Public License, wie von der Free Software Foundation veröffentlicht, weitergeben und/oder verändern, entweder gemäß Version 3 der Lizenz oder (nach Ihrer Wahl) jeder späteren Version (GPL-3.0-or-later).&lt;/p&gt;
&lt;p&gt;Tavrin wird in der Hoffnung verbreitet, dass es nützlich ist, aber OHNE JEDE GEWÄHRLEISTUNG; sogar ohne die implizite Gewährleistung der MARKTREIFE oder der EIGNUNG FÜR EINEN BESTIMMTEN ZWECK. Einzelheiten finden Sie in der GNU General Public License in der Datei LICENSE, die Tavrin beiliegt.&lt;/p&gt;</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
    </context>
    <context>
        <name>CommandLine</name>
        <message>
            <source>Reads the systemd journal of this machine or of a remote host over SSH.</source>
            <translation>Liest das systemd-Journal dieses Rechners oder eines entfernten Rechners über SSH.</translation>
        </message>
        <message>
            <source>Shows this help and exits.</source>
            <translation>Zeigt diese Hilfe und beendet sich.</translation>
        </message>
        <message>
            <source>Shows the version and exits.</source>
            <translation>Zeigt die Version und beendet sich.</translation>
        </message>
        <message>
            <source>Connects to the saved SSH connection NAME.</source>
            <translation>Verbindet sich mit der gespeicherten SSH-Verbindung NAME.</translation>
        </message>
        <message>
            <source>NAME</source>
            <translation>NAME</translation>
        </message>
        <message>
            <source>Opens the journal of boot N: 0 is the current boot, -1 the one before.</source>
            <translation>Öffnet das Journal des Systemstarts N: 0 ist der aktuelle Systemstart, -1 der davor.</translation>
        </message>
        <message>
            <source>N</source>
            <translation>N</translation>
        </message>
        <message>
            <source>Opens the journal of the current boot.</source>
            <translation>Öffnet das Journal des aktuellen Systemstarts.</translation>
        </message>
        <message>
            <source>Opens the complete journal.</source>
            <translation>Öffnet das vollständige Journal.</translation>
        </message>
        <message>
            <source>With --current: follows the journal as it grows.</source>
            <translation>Mit --current: verfolgt das Journal, während es wächst.</translation>
        </message>
        <message>
            <source>Shows entries of priority P and more urgent ones in the journal that --boot, --current or --all opens: 0 (emerg) to 7 (debug), or the name.</source>
            <translation>Zeigt im Journal, das --boot, --current oder --all öffnet, die Einträge der Priorität P und dringendere: 0 (emerg) bis 7 (debug) oder der Name.</translation>
        </message>
        <message>
            <source>P</source>
            <translation>P</translation>
        </message>
        <message>
            <source>Usage: tavrin [options]</source>
            <translation>Aufruf: tavrin [Optionen]</translation>
        </message>
        <message>
            <source>Unexpected argument "%1".</source>
            <translation>Unerwartetes Argument „%1“.</translation>
        </message>
        <message>
            <source>--%1 is given more than once.</source>
            <translation>--%1 ist mehr als einmal angegeben.</translation>
        </message>
        <message>
            <source>--boot, --current and --all exclude each other.</source>
            <translation>--boot, --current und --all schließen einander aus.</translation>
        </message>
        <message>
            <source>--boot takes a boot number such as 0 or -2, not "%1".</source>
            <translation>--boot erwartet die Nummer eines Systemstarts wie 0 oder -2, nicht „%1“.</translation>
        </message>
        <message>
            <source>--follow goes only with --current.</source>
            <translation>--follow geht nur zusammen mit --current.</translation>
        </message>
        <message>
            <source>--priority goes only with --boot, --current or --all.</source>
            <translation>--priority geht nur zusammen mit --boot, --current oder --all.</translation>
        </message>
        <message>
            <source>--priority takes 0 to 7 or one of emerg, alert, crit, err, warning, notice, info, debug, not "%1".</source>
            <translation>--priority erwartet 0 bis 7 oder einen der Namen emerg, alert, crit, err, warning, notice, info, debug, nicht „%1“.</translation>
        </message>
        <message>
            <source>There is no saved connection "%1"; there are no saved connections.</source>
            <translation>Es gibt keine gespeicherte Verbindung „%1“; es sind keine Verbindungen gespeichert.</translation>
        </message>
        <message>
            <source>There is no saved connection "%1"; the saved connections are %2.</source>
            <translation>Es gibt keine gespeicherte Verbindung „%1“; gespeichert sind %2.</translation>
        </message>
    </context>
    <context>
        <name>CommandStatus</name>
        <message>
            <source>%1 was killed by signal %2 (%3).</source>
            <translation>%1 wurde durch das Signal %2 (%3) beendet.</translation>
        </message>
        <message>
            <source>%1 ended with exit status %2.</source>
            <translation>%1 endete mit dem Rückgabewert %2.</translation>
        </message>
        <message>
            <source>%1 could not be started: %2</source>
            <translation>%1 konnte nicht gestartet werden: %2</translation>
        </message>
        <message>
            <source>%1 did not finish within %2 s and was stopped.</source>
            <translation>%1 war nicht innerhalb von %2 s fertig und wurde beendet.</translation>
        </message>
        <message>
            <source>%1 did not answer within %2 s.</source>
            <translation>%1 hat nicht innerhalb von %2 s geantwortet.</translation>
        </message>
        <message>
            <source>%1 has not answered for %2 s.</source>
            <translation>%1 antwortet seit %2 s nicht.</translation>
        </message>
        <message>
            <source>The connection to %1 was lost.</source>
            <translation>Die Verbindung zu %1 ist verloren gegangen.</translation>
        </message>
        <message>
            <source>%1 wrote more than %2 MiB and was stopped.</source>
            <translation>%1 hat mehr als %2 MiB ausgegeben und wurde beendet.</translation>
        </message>
        <message>
            <source>(more error output was dropped)</source>
            <translation>(weitere Fehlerausgaben wurden verworfen)</translation>
        </message>
        <message>
            <source>A line longer than %1 MiB is shown as its first %1 MiB; the other %L2 bytes of it are not shown, and the export leaves them out too.</source>
            <translation>Eine Zeile, die länger als %1 MiB ist, wird mit ihren ersten %1 MiB gezeigt; ihre übrigen %L2 Bytes werden nicht gezeigt, und auch der Export lässt sie aus.</translation>
        </message>
        <message>
            <source>%L1 lines longer than %2 MiB are shown as their first %2 MiB each; the other %L3 bytes of them are not shown, and the export leaves them out too.</source>
            <translation>%L1 Zeilen, die länger als %2 MiB sind, werden jeweils mit ihren ersten %2 MiB gezeigt; ihre übrigen %L3 Bytes werden nicht gezeigt, und auch der Export lässt sie aus.</translation>
        </message>
    </context>
    <context>
        <name>ConnectionDialog</name>
        <message>
            <source>port</source>
            <translation>Port</translation>
        </message>
        <message>
            <source>Open a new connection</source>
            <translation>Neue Verbindung öffnen</translation>
        </message>
        <message>
            <source>Connect via SSH</source>
            <translation>Über SSH verbinden</translation>
        </message>
        <message>
            <source>connection name</source>
            <translation>Name der Verbindung</translation>
        </message>
        <message>
            <source>required for saving only</source>
            <translation>nur zum Speichern nötig</translation>
        </message>
        <message>
            <source>remote host</source>
            <translation>entfernter Rechner</translation>
        </message>
        <message>
            <source>hostname</source>
            <translation>Rechnername</translation>
        </message>
        <message>
            <source>:</source>
            <translation>:</translation>
        </message>
        <message>
            <source> port (opt.)</source>
            <translation> Port (opt.)</translation>
        </message>
        <message>
            <source>username</source>
            <translation>Benutzername</translation>
        </message>
        <message>
            <source>username on remote host</source>
            <translation>Benutzername auf dem entfernten Rechner</translation>
        </message>
        <message>
            <source>auth. method</source>
            <translation>Anmeldung mit</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Passwort</translation>
        </message>
        <message>
            <source>Keyfile</source>
            <translation>Schlüsseldatei</translation>
        </message>
        <message>
            <source>ssh keyfile</source>
            <translation>SSH-Schlüsseldatei</translation>
        </message>
        <message>
            <source>~/.ssh/id_rsa</source>
            <translation>~/.ssh/id_rsa</translation>
        </message>
        <message>
            <source>Open only</source>
            <translation>Nur öffnen</translation>
        </message>
        <message>
            <source>Save and Open</source>
            <translation>Speichern und öffnen</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>Edit saved connection details</source>
            <translation>Gespeicherte Verbindung bearbeiten</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Speichern</translation>
        </message>
        <message>
            <source>Please provide a username!</source>
            <translation>Bitte geben Sie einen Benutzernamen an!</translation>
        </message>
        <message>
            <source>Please provide a correct hostname!</source>
            <translation>Bitte geben Sie einen gültigen Rechnernamen an!</translation>
        </message>
        <message>
            <source>Please provide a correct port! The default port for ssh is 22.</source>
            <translation>Bitte geben Sie einen gültigen Port an! Der Standardport für ssh ist 22.</translation>
        </message>
        <message>
            <source>Please provide a name for this connection if you want to save it!</source>
            <translation>Bitte geben Sie dieser Verbindung einen Namen, wenn Sie sie speichern möchten!</translation>
        </message>
        <message>
            <source>journal folder</source>
            <translation>Journalordner</translation>
        </message>
        <message>
            <source>opt.; the system journal when empty</source>
            <translation>opt.; leer für das Systemjournal</translation>
        </message>
        <message>
            <source>SSH agent</source>
            <translation>SSH-Agent</translation>
        </message>
        <message>
            <source>jump host</source>
            <translation>Sprungrechner</translation>
        </message>
        <message>
            <source>opt.; [user@]host[:port]</source>
            <translation>opt.; [Benutzer@]Rechner[:Port]</translation>
        </message>
        <message>
            <source>key %1</source>
            <translation>Schlüssel %1</translation>
        </message>
        <message>
            <source>through %1</source>
            <translation>über %1</translation>
        </message>
        <message>
            <source>%1 in your SSH configuration: %2</source>
            <translation>%1 in Ihrer SSH-Konfiguration: %2</translation>
        </message>
        <message>
            <source>Please provide the jump host as [user@]host[:port]!</source>
            <translation>Bitte geben Sie den Sprungrechner als [Benutzer@]Rechner[:Port] an!</translation>
        </message>
    </context>
    <context>
        <name>ConnectionManager</name>
        <message>
            <source>Edit saved connections</source>
            <translation>Gespeicherte Verbindungen bearbeiten</translation>
        </message>
        <message>
            <source>Saved SSH connections</source>
            <translation>Gespeicherte SSH-Verbindungen</translation>
        </message>
        <message>
            <source>New</source>
            <translation>Neu</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>Bearbeiten</translation>
        </message>
        <message>
            <source>Remove</source>
            <translation>Entfernen</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
        <message>
            <source>Remove the saved connection &quot;%1&quot;?</source>
            <translation>Die gespeicherte Verbindung „%1“ entfernen?</translation>
        </message>
    </context>
    <context>
        <name>EntryDetailsDialog</name>
        <message>
            <source>Tavrin: Journal entry</source>
            <translation>Tavrin: Journaleintrag</translation>
        </message>
        <message>
            <source>Field</source>
            <translation>Feld</translation>
        </message>
        <message>
            <source>Value</source>
            <translation>Wert</translation>
        </message>
        <message>
            <source>Copy all</source>
            <translation>Alles kopieren</translation>
        </message>
        <message>
            <source>The value of the chosen field</source>
            <translation>Der Wert des gewählten Felds</translation>
        </message>
        <message>
            <source>Copy value</source>
            <translation>Wert kopieren</translation>
        </message>
        <message>
            <source>Save value…</source>
            <translation>Wert speichern …</translation>
        </message>
        <message>
            <source>… %1 in all</source>
            <translation>… %1 insgesamt</translation>
        </message>
        <message>
            <source>Save the value of %1</source>
            <translation>Den Wert von %1 speichern</translation>
        </message>
        <message>
            <source>Saving the value…</source>
            <translation>Der Wert wird gespeichert …</translation>
        </message>
        <message>
            <source>it did not end within %1 minutes</source>
            <translation>das Speichern war nicht innerhalb von %1 Minuten fertig</translation>
        </message>
        <message>
            <source>Saving failed</source>
            <translation>Speichern fehlgeschlagen</translation>
        </message>
        <message>
            <source>The value could not be written to %1:
%2</source>
            <translation>Der Wert konnte nicht nach %1 geschrieben werden:
%2</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
        <message numerus="yes">
            <source>%n bytes: %1</source>
            <translation>
                <numerusform>%n Byte: %1</numerusform>
                <numerusform>%n Bytes: %1</numerusform>
            </translation>
        </message>
        <message>
            <source>(not given)</source>
            <translation>(nicht angegeben)</translation>
        </message>
        <message>
            <source>Looking up the entry…</source>
            <translation>Der Eintrag wird gesucht …</translation>
        </message>
        <message>
            <source>The entry could not be looked up: %1</source>
            <translation>Der Eintrag konnte nicht gefunden werden: %1</translation>
        </message>
        <message>
            <source>unknown</source>
            <translation>unbekannt</translation>
        </message>
        <message>
            <source>Time: %1</source>
            <translation>Zeit: %1</translation>
        </message>
        <message>
            <source>Fields of the entry</source>
            <translation>Felder des Eintrags</translation>
        </message>
        <message>
            <source>Trusted fields</source>
            <translation>Vertrauenswürdige Felder</translation>
        </message>
        <message>
            <source>Internal fields</source>
            <translation>Interne Felder</translation>
        </message>
    </context>
    <context>
        <name>EntryLocator</name>
        <message>
            <source>%1 failed.</source>
            <translation>%1 ist fehlgeschlagen.</translation>
        </message>
        <message>
            <source>This line is not the start or the continuation of a journal entry.</source>
            <translation>Diese Zeile ist weder der Anfang noch die Fortsetzung eines Journaleintrags.</translation>
        </message>
        <message>
            <source>“%1” is none of the month names of the host's locale.</source>
            <translation>„%1“ ist keiner der Monatsnamen in der Sprache des Rechners.</translation>
        </message>
        <message>
            <source>The host's journal files cover no time that “%1” could be in.</source>
            <translation>Die Journaldateien des Rechners umfassen keine Zeit, in der „%1“ liegen könnte.</translation>
        </message>
        <message>
            <source>The journal holds no such entry any more, or its entries of that second have changed since the view was filled.</source>
            <translation>Das Journal enthält keinen solchen Eintrag mehr, oder seine Einträge dieser Sekunde haben sich geändert, seit die Ansicht gefüllt wurde.</translation>
        </message>
        <message>
            <source>journalctl wrote more than %1 MiB about the entries of that second.</source>
            <translation>journalctl hat mehr als %1 MiB über die Einträge dieser Sekunde ausgegeben.</translation>
        </message>
    </context>
    <context>
        <name>ExportJob</name>
        <message>
            <source>Export filtered journal entries</source>
            <translation>Gefilterte Journaleinträge exportieren</translation>
        </message>
        <message>
            <source>Export selected journal entries</source>
            <translation>Ausgewählte Journaleinträge exportieren</translation>
        </message>
        <message>
            <source>Exporting the journal…</source>
            <translation>Das Journal wird exportiert …</translation>
        </message>
        <message>
            <source>it did not end within %1 minutes</source>
            <translation>der Export war nicht innerhalb von %1 Minuten fertig</translation>
        </message>
        <message>
            <source>its folder %1 does not let a file be made (%2), and an export replaces a file only once the whole new file is written beside it. Nothing was written; choose a file in another folder.</source>
            <translation>in ihrem Ordner %1 kann keine Datei angelegt werden (%2), und ein Export ersetzt eine Datei erst, wenn die ganze neue Datei daneben geschrieben ist. Es wurde nichts geschrieben; wählen Sie eine Datei in einem anderen Ordner.</translation>
        </message>
        <message>
            <source>Export failed</source>
            <translation>Export fehlgeschlagen</translation>
        </message>
        <message>
            <source>The journal could not be written to %1:
%2</source>
            <translation>Das Journal konnte nicht nach %1 geschrieben werden:
%2</translation>
        </message>
    </context>
    <context>
        <name>FilterText</name>
        <message>
            <source>The filter holds a NUL character, which cannot be given to journalctl. It was not applied.</source>
            <translation>Der Filter enthält ein NUL-Zeichen, das journalctl nicht übergeben werden kann. Er wurde nicht angewendet.</translation>
        </message>
        <message>
            <source>The filter holds a line break (U+%1), as a paste of several lines gives. It was not applied.</source>
            <translation>Der Filter enthält einen Zeilenumbruch (U+%1), wie ihn das Einfügen mehrerer Zeilen ergibt. Er wurde nicht angewendet.</translation>
        </message>
        <message>
            <source>The filter holds the control character U+%1. It was not applied.</source>
            <translation>Der Filter enthält das Steuerzeichen U+%1. Er wurde nicht angewendet.</translation>
        </message>
        <message>
            <source>The box holds at most %L1 characters; what went beyond was cut off.</source>
            <translation>Das Feld fasst höchstens %L1 Zeichen; was darüber hinausging, wurde abgeschnitten.</translation>
        </message>
    </context>
    <context>
        <name>FindBar</name>
        <message>
            <source>Searching… %1 %  (Esc stops)</source>
            <translation>Suche … %1 %  (Esc hält an)</translation>
        </message>
        <message>
            <source>Invalid RegExp!</source>
            <translation>Ungültiger regulärer Ausdruck!</translation>
        </message>
        <message>
            <source>Search stopped</source>
            <translation>Suche angehalten</translation>
        </message>
        <message>
            <source>Search started from the beginning</source>
            <translation>Suche am Anfang neu begonnen</translation>
        </message>
        <message>
            <source>Search started from the end</source>
            <translation>Suche am Ende neu begonnen</translation>
        </message>
        <message>
            <source>Not found</source>
            <translation>Nicht gefunden</translation>
        </message>
    </context>
    <context>
        <name>HostKeyText</name>
        <message>
            <source>The host&apos;s key now: %1 (%2)</source>
            <translation>Der Schlüssel des Rechners jetzt: %1 (%2)</translation>
        </message>
        <message>
            <source>It is recorded in %1, line %2.</source>
            <translation>Er steht in %1, Zeile %2.</translation>
        </message>
        <message>
            <source>If you know that the host&apos;s key was changed, remove the old one with
    %1
and connect again to be asked about the new one.</source>
            <translation>Wenn Sie wissen, dass der Schlüssel des Rechners geändert wurde, entfernen Sie den alten mit
    %1
und verbinden Sie sich erneut, um zum neuen gefragt zu werden.</translation>
        </message>
        <message>
            <source>The key known for it: %1</source>
            <translation>Der für ihn bekannte Schlüssel: %1</translation>
        </message>
    </context>
    <context>
        <name>HostPromptDialog</name>
        <message>
            <source>Tavrin - %1 asks</source>
            <translation>Tavrin – %1 fragt</translation>
        </message>
        <message>
            <source>%1 asks for this to log you in:</source>
            <translation>%1 fragt danach, um Sie anzumelden:</translation>
        </message>
        <message>
            <source>Connect</source>
            <translation>Verbinden</translation>
        </message>
        <message>
            <source>… (cut)</source>
            <translation>… (gekürzt)</translation>
        </message>
    </context>
    <context>
        <name>KeyFileCheck</name>
        <message>
            <source>The file is not a private key.</source>
            <translation>Die Datei ist kein privater Schlüssel.</translation>
        </message>
        <message>
            <source>The pass phrase is wrong.</source>
            <translation>Die Passphrase ist falsch.</translation>
        </message>
        <message>
            <source>No pass phrase was given.</source>
            <translation>Es wurde keine Passphrase angegeben.</translation>
        </message>
        <message>
            <source>The key is of a kind or format that cannot be read.</source>
            <translation>Der Schlüssel hat eine Art oder ein Format, das nicht gelesen werden kann.</translation>
        </message>
        <message>
            <source>It is a folder.</source>
            <translation>Es ist ein Ordner.</translation>
        </message>
    </context>
    <context>
        <name>Local</name>
        <message>
            <source>the command line is empty</source>
            <translation>die Befehlszeile ist leer</translation>
        </message>
        <message>
            <source>Waiting for %1…</source>
            <translation>Warten auf %1 …</translation>
        </message>
        <message>
            <source>the command holds a NUL character, which no program can be given</source>
            <translation>der Befehl enthält ein NUL-Zeichen, das keinem Programm übergeben werden kann</translation>
        </message>
    </context>
    <context>
        <name>LogView</name>
        <message>
            <source>&amp;Copy</source>
            <translation>&amp;Kopieren</translation>
        </message>
        <message>
            <source>Select All</source>
            <translation>Alles auswählen</translation>
        </message>
    </context>
    <context>
        <name>MachineFilter</name>
        <message>
            <source>%1 is not among this journal&apos;s machines.</source>
            <translation>%1 ist keine der Maschinen dieses Journals.</translation>
        </message>
        <message>
            <source>%1 is not among this journal&apos;s machines; did you mean %2?</source>
            <translation>%1 ist keine der Maschinen dieses Journals; meinten Sie %2?</translation>
        </message>
    </context>
    <context>
        <name>MainWindow</name>
        <message>
            <source>Tavrin</source>
            <translation>Tavrin</translation>
        </message>
        <message>
            <source>Show the current boot log</source>
            <translation>Journal dieses Starts zeigen</translation>
        </message>
        <message>
            <source>List all available boots</source>
            <translation>Alle verfügbaren Systemstarts auflisten</translation>
        </message>
        <message>
            <source>Show boot log</source>
            <translation>Journal des Systemstarts zeigen</translation>
        </message>
        <message>
            <source>Follow the journal in realtime</source>
            <translation>Journal in Echtzeit verfolgen</translation>
        </message>
        <message>
            <source>Reverse output (latest message on top)</source>
            <translation>Umgekehrte Ausgabe (neueste Meldung oben)</translation>
        </message>
        <message>
            <source>&amp;journalctl</source>
            <translation>&amp;Journal</translation>
        </message>
        <message>
            <source>Remote</source>
            <translation>Fernzugriff</translation>
        </message>
        <message>
            <source>He&amp;lp</source>
            <translation>&amp;Hilfe</translation>
        </message>
        <message>
            <source>&amp;List all available boots</source>
            <translation>Alle verfügbaren Systemstarts auf&amp;listen</translation>
        </message>
        <message>
            <source>Ctrl+L</source>
            <translation>Ctrl+L</translation>
        </message>
        <message>
            <source>&amp;About</source>
            <translation>&amp;Über</translation>
        </message>
        <message>
            <source>&amp;Show the complete journal</source>
            <translation>&amp;Vollständiges Journal zeigen</translation>
        </message>
        <message>
            <source>Ctrl+A</source>
            <translation>Ctrl+A</translation>
        </message>
        <message>
            <source>Size &amp;of the journal on the disk</source>
            <translation>&amp;Größe des Journals auf der Festplatte</translation>
        </message>
        <message>
            <source>&amp;Quit</source>
            <translation>&amp;Beenden</translation>
        </message>
        <message>
            <source>Show the &amp;current boot log</source>
            <translation>Journal des &amp;aktuellen Systemstarts zeigen</translation>
        </message>
        <message>
            <source>Ctrl+B</source>
            <translation>Ctrl+B</translation>
        </message>
        <message>
            <source>Open a new SSH connection</source>
            <translation>Neue SSH-Verbindung öffnen</translation>
        </message>
        <message>
            <source>Disconnect from current host</source>
            <translation>Verbindung zum aktuellen Rechner trennen</translation>
        </message>
        <message>
            <source>Edit saved connections</source>
            <translation>Gespeicherte Verbindungen bearbeiten</translation>
        </message>
        <message>
            <source>Your saved connections:</source>
            <translation>Ihre gespeicherten Verbindungen:</translation>
        </message>
        <message>
            <source>Reading the disk usage…</source>
            <translation>Der Platzbedarf wird gelesen …</translation>
        </message>
        <message>
            <source>Listing the boots of %1…</source>
            <translation>Die Systemstarts von %1 werden aufgelistet …</translation>
        </message>
        <message>
            <source>Listing the boots…</source>
            <translation>Die Systemstarts werden aufgelistet …</translation>
        </message>
        <message>
            <source>
Disconnect from it in the Remote menu, or connect to it again.</source>
            <translation>
Trennen Sie die Verbindung im Menü „Fernzugriff“, oder verbinden Sie sich erneut.</translation>
        </message>
        <message>
            <source>No boots have been found :
</source>
            <translation>Es wurden keine Systemstarts gefunden:
</translation>
        </message>
        <message>
            <source>Error</source>
            <translation>Fehler</translation>
        </message>
        <message>
            <source>Boot No.</source>
            <translation>Systemstart Nr.</translation>
        </message>
        <message>
            <source>Boot ID</source>
            <translation>Systemstart-ID</translation>
        </message>
        <message>
            <source>Day</source>
            <translation>Tag</translation>
        </message>
        <message>
            <source>Date</source>
            <translation>Datum</translation>
        </message>
        <message>
            <source>Time</source>
            <translation>Uhrzeit</translation>
        </message>
        <message>
            <source>Connect to %1 again</source>
            <translation>Wieder mit %1 verbinden</translation>
        </message>
        <message>
            <source>Tavrin was connected to this saved connection when it was last closed.</source>
            <translation>Tavrin war beim letzten Beenden mit dieser gespeicherten Verbindung verbunden.</translation>
        </message>
        <message>
            <source>More…</source>
            <translation>Weitere …</translation>
        </message>
        <message>
            <source>Open a journal folder…</source>
            <translation>Journalordner öffnen …</translation>
        </message>
        <message>
            <source>Open journal files…</source>
            <translation>Journaldateien öffnen …</translation>
        </message>
        <message>
            <source>Use the system journal</source>
            <translation>Systemjournal verwenden</translation>
        </message>
        <message>
            <source>Connect again</source>
            <translation>Erneut verbinden</translation>
        </message>
        <message>
            <source>The disk usage was not read: the connection was replaced meanwhile.</source>
            <translation>Der Platzbedarf wurde nicht gelesen: die Verbindung wurde inzwischen ersetzt.</translation>
        </message>
        <message>
            <source>The boots were not listed: the connection was replaced while they were being listed.</source>
            <translation>Die Systemstarts wurden nicht aufgelistet: die Verbindung wurde ersetzt, während sie aufgelistet wurden.</translation>
        </message>
        <message>
            <source>Machine</source>
            <translation>Maschine</translation>
        </message>
        <message>
            <source>journalctl ended without error and listed no boot: the journal holds no entries.</source>
            <translation>journalctl endete ohne Fehler und hat keinen Systemstart aufgelistet: das Journal enthält keine Einträge.</translation>
        </message>
        <message>
            <source>Reading the machines of the journal…</source>
            <translation>Die Maschinen des Journals werden gelesen …</translation>
        </message>
        <message>
            <source>Open a journal folder</source>
            <translation>Journalordner öffnen</translation>
        </message>
        <message>
            <source>Open journal files</source>
            <translation>Journaldateien öffnen</translation>
        </message>
        <message>
            <source>Journal files (*.journal *.journal~);;All files (*)</source>
            <translation>Journaldateien (*.journal *.journal~);;Alle Dateien (*)</translation>
        </message>
        <message>
            <source> (connection lost)</source>
            <translation> (Verbindung verloren)</translation>
        </message>
        <message>
            <source>Connect again or disconnect from %1 in the Remote menu.</source>
            <translation>Verbinden Sie sich erneut mit %1, oder trennen Sie die Verbindung im Menü „Fernzugriff“.</translation>
        </message>
        <message>
            <source>journalctl lists %1 of the %2 boots of this journal's machines: it leaves out boots that overlap in time with another machine's.</source>
            <translation>journalctl listet %1 der %2 Systemstarts der Maschinen dieses Journals auf: es lässt Systemstarts aus, die sich zeitlich mit denen einer anderen Maschine überschneiden.</translation>
        </message>
        <message>
            <source>List the boots a&amp;gain</source>
            <translation>Systemstarts erneut auf&amp;listen</translation>
        </message>
        <message>
            <source>Last entry</source>
            <translation>Letzter Eintrag</translation>
        </message>
        <message>
            <source>Errors</source>
            <translation>Fehler</translation>
        </message>
        <message>
            <source>Warnings</source>
            <translation>Warnungen</translation>
        </message>
    </context>
    <context>
        <name>PasswordDialog</name>
        <message>
            <source>Tavrin - Password required</source>
            <translation>Tavrin – Passwort erforderlich</translation>
        </message>
        <message>
            <source>Enter password:</source>
            <translation>Passwort eingeben:</translation>
        </message>
        <message>
            <source>Connect</source>
            <translation>Verbinden</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
    </context>
    <context>
        <name>PendingWait</name>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
    </context>
    <context>
        <name>Remote</name>
        <message>
            <source>the command line is empty</source>
            <translation>die Befehlszeile ist leer</translation>
        </message>
        <message>
            <source>Waiting for %1 on %2…</source>
            <translation>Warten auf %1 auf %2 …</translation>
        </message>
    </context>
    <context>
        <name>RemoteCommand</name>
        <message>
            <source>The command holds a NUL character, which cannot be sent to the host.</source>
            <translation>Der Befehl enthält ein NUL-Zeichen, das nicht an den Rechner gesendet werden kann.</translation>
        </message>
        <message>
            <source>The command holds a broken character (U+%1), which cannot be sent to the host.</source>
            <translation>Der Befehl enthält ein fehlerhaftes Zeichen (U+%1), das nicht an den Rechner gesendet werden kann.</translation>
        </message>
    </context>
    <context>
        <name>SSHConnectionSerializer</name>
        <message>
            <source>Your saved SSH connections could not be written to %1: %2</source>
            <translation>Ihre gespeicherten SSH-Verbindungen konnten nicht nach %1 geschrieben werden: %2</translation>
        </message>
    </context>
    <context>
        <name>SavedConnectionChooser</name>
        <message>
            <source>Tavrin: Saved connections</source>
            <translation>Tavrin: Gespeicherte Verbindungen</translation>
        </message>
        <message>
            <source>Connect</source>
            <translation>Verbinden</translation>
        </message>
        <message>
            <source>Connect to:</source>
            <translation>Verbinden mit:</translation>
        </message>
    </context>
    <context>
        <name>FollowPause</name>
        <message>
            <source>Pause</source>
            <translation>Anhalten</translation>
        </message>
        <message>
            <source>Resume</source>
            <translation>Fortsetzen</translation>
        </message>
        <message>
            <source>Stop the view where it is while new lines keep arriving (Space)</source>
            <translation>Die Ansicht anhalten, während weiter neue Zeilen ankommen (Leertaste)</translation>
        </message>
        <message>
            <source>%1 new lines below — End or Resume to follow</source>
            <translation>%1 neue Zeilen darunter — Ende oder Fortsetzen, um zu folgen</translation>
        </message>
    </context>
    <context>
        <name>ProblemSeek</name>
        <message>
            <source>No errors in the view</source>
            <translation>Keine Fehler in der Ansicht</translation>
        </message>
        <message>
            <source>No warnings or errors in the view</source>
            <translation>Keine Warnungen oder Fehler in der Ansicht</translation>
        </message>
    </context>
    <context>
        <name>LineMenu</name>
        <message>
            <source>Copy line</source>
            <translation>Zeile kopieren</translation>
        </message>
        <message>
            <source>Show only %1</source>
            <comment>a syslog identifier</comment>
            <translation>Nur %1 zeigen</translation>
        </message>
        <message>
            <source>Show only %1</source>
            <comment>a machine</comment>
            <translation>Nur %1 zeigen</translation>
        </message>
    </context>
    <context>
        <name>ShowBootLog</name>
        <message>
            <source>Tavrin: Show journal entries</source>
            <translation>Tavrin: Journaleinträge zeigen</translation>
        </message>
        <message>
            <source>Journal:  Boot #</source>
            <translation>Journal:  Systemstart Nr. </translation>
        </message>
        <message>
            <source>Date / Time</source>
            <translation>Datum / Uhrzeit</translation>
        </message>
        <message>
            <source>--since</source>
            <translation>--since</translation>
        </message>
        <message>
            <source>yyyy-MM-dd hh:mm:00</source>
            <translation>yyyy-MM-dd hh:mm:00</translation>
        </message>
        <message>
            <source>--until</source>
            <translation>--until</translation>
        </message>
        <message>
            <source>Filter by syslog identifiers   (separate multiple identifiers by a space)</source>
            <translation>Nach Syslog-Kennungen filtern   (mehrere Kennungen durch Leerzeichen trennen)</translation>
        </message>
        <message>
            <source>Filter</source>
            <translation>Filtern</translation>
        </message>
        <message>
            <source>Clear</source>
            <translation>Leeren</translation>
        </message>
        <message>
            <source>Priority</source>
            <translation>Priorität</translation>
        </message>
        <message>
            <source>emergency (0)</source>
            <translation>Notfall (0)</translation>
        </message>
        <message>
            <source>alert (1)</source>
            <translation>Alarm (1)</translation>
        </message>
        <message>
            <source>critical (2)</source>
            <translation>kritisch (2)</translation>
        </message>
        <message>
            <source>error (3)</source>
            <translation>Fehler (3)</translation>
        </message>
        <message>
            <source>warning (4)</source>
            <translation>Warnung (4)</translation>
        </message>
        <message>
            <source>notice (5)</source>
            <translation>Hinweis (5)</translation>
        </message>
        <message>
            <source>info (6)</source>
            <translation>Info (6)</translation>
        </message>
        <message>
            <source>debug (7)</source>
            <translation>Debug (7)</translation>
        </message>
        <message>
            <source>Find:</source>
            <translation>Suchen:</translation>
        </message>
        <message>
            <source>Ignore case</source>
            <translation>Groß-/Kleinschreibung ignorieren</translation>
        </message>
        <message>
            <source>Use regular expressions</source>
            <translation>Reguläre Ausdrücke verwenden</translation>
        </message>
        <message>
            <source>Showing &lt;b&gt;0&lt;/b&gt; lines</source>
            <translation>&lt;b&gt;0&lt;/b&gt; Zeilen angezeigt</translation>
        </message>
        <message>
            <source>Export the filtered journal</source>
            <translation>Gefiltertes Journal exportieren</translation>
        </message>
        <message>
            <source>Export Selection</source>
            <translation>Auswahl exportieren</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
        <message>
            <source>Complete systemd journal</source>
            <translation>Vollständiges systemd-Journal</translation>
        </message>
        <message>
            <source>Showing journal of boot #</source>
            <translation>Journal des Systemstarts Nr. </translation>
        </message>
        <message>
            <source>Showing journal of the current boot  (realtime following enabled)</source>
            <translation>Journal des aktuellen Systemstarts  (wird in Echtzeit verfolgt)</translation>
        </message>
        <message>
            <source>Showing journal of the current boot  (following paused: the host does not answer)</source>
            <translation>Journal des aktuellen Systemstarts  (Verfolgen angehalten: der Rechner antwortet nicht)</translation>
        </message>
        <message>
            <source>Showing journal of the current boot  (following stopped: no connection)</source>
            <translation>Journal des aktuellen Systemstarts  (Verfolgen beendet: keine Verbindung)</translation>
        </message>
        <message>
            <source>Showing journal of the current boot  (following stopped: journalctl ended)</source>
            <translation>Journal des aktuellen Systemstarts  (Verfolgen beendet: journalctl hat sich beendet)</translation>
        </message>
        <message>
            <source>Showing &lt;b&gt;0&lt;/b&gt; lines (0 bytes)</source>
            <translation>&lt;b&gt;0&lt;/b&gt; Zeilen angezeigt (0 Bytes)</translation>
        </message>
        <message>
            <source>Showing &lt;b&gt;%1&lt;/b&gt; lines (%2 bytes)</source>
            <translation>&lt;b&gt;%1&lt;/b&gt; Zeilen angezeigt (%2 Bytes)</translation>
        </message>
        <message>
            <source>Colours</source>
            <translation>Farben</translation>
        </message>
        <message>
            <source>Fixed-width font</source>
            <translation>Schrift mit fester Breite</translation>
        </message>
        <message>
            <source>the view was filled anew by another query.</source>
            <translation>die Ansicht wurde durch eine andere Abfrage neu gefüllt.</translation>
        </message>
        <message>
            <source>Show entry details…</source>
            <translation>Einzelheiten des Eintrags zeigen …</translation>
        </message>
        <message>
            <source>Show the priorities in journalctl's colours; the query runs again</source>
            <translation>Die Prioritäten in den Farben von journalctl zeigen; die Abfrage läuft erneut</translation>
        </message>
        <message>
            <source>Filter by systemd unit</source>
            <translation>Nach systemd-Unit filtern</translation>
        </message>
        <message>
            <source>Filter by message</source>
            <translation>Nach Meldung filtern</translation>
        </message>
        <message>
            <source>Hide matching lines</source>
            <translation>Passende Zeilen ausblenden</translation>
        </message>
        <message>
            <source>The units of this journal could not be listed for the unit filter.</source>
            <translation>Die Units dieses Journals konnten für den Unit-Filter nicht aufgelistet werden.</translation>
        </message>
        <message>
            <source>Filter by machine</source>
            <translation>Nach Maschine filtern</translation>
        </message>
        <message>
            <source>The machines of this journal could not be listed for the machine filter.</source>
            <translation>Die Maschinen dieses Journals konnten für den Maschinenfilter nicht aufgelistet werden.</translation>
        </message>
        <message>
            <source>%1 is not among the identifiers seen in this journal.</source>
            <translation>%1 ist keine der Kennungen, die in diesem Journal vorkamen.</translation>
        </message>
        <message>
            <source>%1 is not among the identifiers seen in this journal; did you mean %2?</source>
            <translation>%1 ist keine der Kennungen, die in diesem Journal vorkamen; meinten Sie %2?</translation>
        </message>
        <message>
            <source>%1 is not among this journal&apos;s units.</source>
            <translation>%1 ist keine der Units dieses Journals.</translation>
        </message>
        <message>
            <source>%1 is not among this journal&apos;s units; did you mean %2?</source>
            <translation>%1 ist keine der Units dieses Journals; meinten Sie %2?</translation>
        </message>
    </context>
    <context>
        <name>SshAgent</name>
        <message>
            <source>the socket&apos;s path is empty or too long</source>
            <translation>der Pfad des Sockets ist leer oder zu lang</translation>
        </message>
        <message>
            <source>the agent did not answer within %1 s</source>
            <translation>der Agent hat nicht binnen %1 s geantwortet</translation>
        </message>
        <message>
            <source>the agent closed the connection</source>
            <translation>der Agent hat die Verbindung geschlossen</translation>
        </message>
        <message>
            <source>the agent&apos;s answer is too large</source>
            <translation>die Antwort des Agenten ist zu groß</translation>
        </message>
        <message>
            <source>the agent&apos;s answer is malformed</source>
            <translation>die Antwort des Agenten ist fehlerhaft</translation>
        </message>
    </context>
    <context>
        <name>SshHostConfig</name>
        <message>
            <source>%1 cannot be read: %2</source>
            <translation>%1 kann nicht gelesen werden: %2</translation>
        </message>
        <message>
            <source>it is not a regular file</source>
            <translation>es ist keine reguläre Datei</translation>
        </message>
        <message>
            <source>%1 could not be read: %2</source>
            <translation>%1 konnte nicht gelesen werden: %2</translation>
        </message>
    </context>
    <context>
        <name>SshJump</name>
        <message>
            <source>Opening the way to %1 through %2…</source>
            <translation>Der Weg zu %1 über %2 wird geöffnet …</translation>
        </message>
        <message>
            <source>%1 did not answer within %2 s.</source>
            <translation>%1 hat nicht innerhalb von %2 s geantwortet.</translation>
        </message>
        <message>
            <source>The jump host %1 did not open a way to %2, port %3.</source>
            <translation>Der Sprungrechner %1 hat keinen Weg zu %2, Port %3 geöffnet.</translation>
        </message>
    </context>
    <context>
        <name>SshSessionSetup</name>
        <message>
            <source>%1 did not answer within %2 s.</source>
            <translation>%1 hat nicht innerhalb von %2 s geantwortet.</translation>
        </message>
        <message>
            <source>Connecting to %1…</source>
            <translation>Verbindung zu %1 wird aufgebaut …</translation>
        </message>
        <message>
            <source>Establishing a connection to the remote host failed. Please try again!</source>
            <translation>Die Verbindung zum entfernten Rechner konnte nicht aufgebaut werden. Bitte versuchen Sie es erneut!</translation>
        </message>
        <message>
            <source>WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!
Someone could be eavesdropping on you right now (man-in-the-middle attack)! It is also possible that a host key has just been changed.

Please use ssh to connect to the host and confirm the keys manually.</source>
            <translation>WARNUNG: DIE KENNUNG DES ENTFERNTEN RECHNERS HAT SICH GEÄNDERT!
Jemand könnte Sie gerade belauschen (Man-in-the-Middle-Angriff)! Es ist auch möglich, dass ein Rechnerschlüssel gerade geändert wurde.

Bitte verbinden Sie sich mit ssh mit dem Rechner und bestätigen Sie die Schlüssel von Hand.</translation>
        </message>
        <message>
            <source>Key verification using your .ssh/known_hosts file failed. Please use ssh to connect to the host and confirm the keys manually.</source>
            <translation>Die Prüfung des Schlüssels mit Ihrer Datei .ssh/known_hosts ist fehlgeschlagen. Bitte verbinden Sie sich mit ssh mit dem Rechner und bestätigen Sie die Schlüssel von Hand.</translation>
        </message>
        <message>
            <source>Host: %1, port %2
Key type: %3
%4

</source>
            <translation>Rechner: %1, Port %2
Schlüsseltyp: %3
%4

</translation>
        </message>
        <message>
            <source>The authenticity of this host can't be established. Please verify the key fingerprints manually:

</source>
            <translation>Die Echtheit dieses Rechners kann nicht festgestellt werden. Bitte prüfen Sie die Fingerabdrücke der Schlüssel von Hand:

</translation>
        </message>
        <message>
            <source>
Are you sure you want to continue?</source>
            <translation>
Möchten Sie wirklich fortfahren?</translation>
        </message>
        <message>
            <source>Logging in to %1…</source>
            <translation>Anmeldung bei %1 …</translation>
        </message>
        <message>
            <source>Keyfile '</source>
            <translation>Die Schlüsseldatei '</translation>
        </message>
        <message>
            <source>' does not seem to exist or cannot be accessed.</source>
            <translation>' scheint nicht zu existieren oder ist nicht zugänglich.</translation>
        </message>
        <message>
            <source>Could not load given keyfile!</source>
            <translation>Die angegebene Schlüsseldatei konnte nicht geladen werden!</translation>
        </message>
        <message>
            <source>Authentication using the given keyfile failed!</source>
            <translation>Die Anmeldung mit der angegebenen Schlüsseldatei ist fehlgeschlagen!</translation>
        </message>
        <message>
            <source>Please enter the password to login as </source>
            <translation>Bitte geben Sie das Passwort für die Anmeldung ein als </translation>
        </message>
        <message>
            <source>SSH Authentication on the remote host failed. Please try again!</source>
            <translation>Die SSH-Anmeldung auf dem entfernten Rechner ist fehlgeschlagen. Bitte versuchen Sie es erneut!</translation>
        </message>
        <message>
            <source>Decrypting the key file…</source>
            <translation>Die Schlüsseldatei wird entschlüsselt …</translation>
        </message>
        <message>
            <source>Decrypting it took longer than %1 s.</source>
            <translation>Das Entschlüsseln dauerte länger als %1 s.</translation>
        </message>
        <message>
            <source>Please enter the password to decrypt the keyfile %1:</source>
            <translation>Bitte geben Sie das Passwort zum Entschlüsseln der Schlüsseldatei %1 ein:</translation>
        </message>
        <message>
            <source>Your SSH configuration could not be used.</source>
            <translation>Ihre SSH-Konfiguration konnte nicht verwendet werden.</translation>
        </message>
        <message>
            <source>Asking the SSH agent…</source>
            <translation>Der SSH-Agent wird gefragt …</translation>
        </message>
        <message>
            <source>it did not answer within %1 s</source>
            <translation>er hat nicht binnen %1 s geantwortet</translation>
        </message>
        <message>
            <source>No SSH agent is running (SSH_AUTH_SOCK is not set)</source>
            <translation>Es läuft kein SSH-Agent (SSH_AUTH_SOCK ist nicht gesetzt)</translation>
        </message>
        <message>
            <source>The SSH agent at %1 does not answer.</source>
            <translation>Der SSH-Agent unter %1 antwortet nicht.</translation>
        </message>
        <message>
            <source>The agent holds no keys.</source>
            <translation>Der Agent hält keine Schlüssel.</translation>
        </message>
        <message>
            <source>The agent holds no key that %1 accepts</source>
            <translation>Der Agent hält keinen Schlüssel, den %1 annimmt</translation>
        </message>
        <message>
            <source>%1 asked more questions at once than Tavrin answers (%2).</source>
            <translation>%1 hat mehr Fragen auf einmal gestellt, als Tavrin beantwortet (%2).</translation>
        </message>
        <message>
            <source>%1 did not accept the answers to its questions.</source>
            <translation>%1 hat die Antworten auf seine Fragen nicht angenommen.</translation>
        </message>
        <message>
            <source>The jump host &quot;%1&quot; is not of the form [user@]host[:port].</source>
            <translation>Der Sprungrechner „%1“ hat nicht die Form [Benutzer@]Rechner[:Port].</translation>
        </message>
        <message>
            <source>The ProxyJump of %1 names several jump hosts; Tavrin goes through one only.</source>
            <translation>Das ProxyJump von %1 nennt mehrere Sprungrechner; Tavrin geht nur über einen.</translation>
        </message>
    </context>
    <context>
        <name>TimeChoice</name>
        <message>
            <source>Bounds as ticked</source>
            <translation>Grenzen wie angehakt</translation>
        </message>
        <message>
            <source>last 15 minutes</source>
            <translation>letzte 15 Minuten</translation>
        </message>
        <message>
            <source>last hour</source>
            <translation>letzte Stunde</translation>
        </message>
        <message>
            <source>last 24 hours</source>
            <translation>letzte 24 Stunden</translation>
        </message>
        <message>
            <source>today</source>
            <translation>heute</translation>
        </message>
        <message>
            <source>journalctl's own time counted back from now, instead of --since and --until</source>
            <translation>journalctls eigene Zeit, von jetzt zurückgerechnet, statt --since und --until</translation>
        </message>
    </context>
    <context>
        <name>TimelinePanel</name>
        <message>
            <source>Timeline</source>
            <translation>Zeitleiste</translation>
        </message>
    </context>
    <context>
        <name>Timeline</name>
        <message>
            <source>Where in time the lines lie: errors, warnings and the rest. Click to go there.</source>
            <translation>Wo die Zeilen zeitlich liegen: Fehler, Warnungen und der Rest. Ein Klick springt dorthin.</translation>
        </message>
    </context>
</TS>
