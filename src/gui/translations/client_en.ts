<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ActivityItem</name>
    <message>
        <source>Open %1 locally</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The reply could not be sent. Try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ActivityItemActions</name>
    <message>
        <source>Show more actions</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ActivityItemContent</name>
    <message>
        <source>Open file details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ActivityList</name>
    <message>
        <source>Activity list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No activities yet</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BasicComboBox</name>
    <message>
        <source>Clear status message menu</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CallNotificationDialog</name>
    <message>
        <source>Talk notification caller avatar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Answer Talk call notification</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decline Talk call notification</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConflictDelegate</name>
    <message>
        <source>Local version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server version</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CurrentAccountHeaderButton</name>
    <message>
        <source>Current account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume sync for all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>全ての同期を一時停止</source>
        <translation>Pause sync for all</translation>
    </message>
    <message>
        <source>アカウント追加</source>
        <translation>Add account</translation>
    </message>
    <message>
        <source>Add new account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Current account avatar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current account status is online</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current account status is do not disturb</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account switcher and settings menu</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EditFileLocallyLoadingDialog</name>
    <message>
        <source>Opening file for local editing</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EmojiPicker</name>
    <message>
        <source>No recent emojis</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ErrorBox</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileDetailsPage</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileDetailsWindow</name>
    <message>
        <source>File details of %1 · %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileSystem</name>
    <message>
        <source>Error removing &quot;%1&quot;: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not remove folder &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Brennic Drive desktop main dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unified search results list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New activities</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NewFilenameCheck</name>
    <message>
        <source>Filename contains leading and trailing spaces.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename contains leading spaces.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename contains trailing spaces.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename contains illegal characters: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message numerus="yes">
        <source>%nd</source>
        <comment>delay in days after an activity</comment>
        <translation>
            <numerusform>%nd</numerusform>
            <numerusform>%nd</numerusform>
        </translation>
    </message>
    <message>
        <source>in the future</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%nh</source>
        <comment>delay in hours after an activity</comment>
        <translation>
            <numerusform>%nh</numerusform>
            <numerusform>%nh</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%nm</source>
        <comment>delay in minutes after an activity</comment>
        <translation>
            <numerusform>%nm</numerusform>
            <numerusform>%nm</numerusform>
        </translation>
    </message>
    <message>
        <source>1m</source>
        <comment>one minute after activity date and time</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paths beginning with &apos;#&apos; character are not supported in VFS mode.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ResolveConflictsDialog</name>
    <message>
        <source>Solve sync conflicts</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n files in conflict</source>
        <comment>indicate the number of conflicts to resolve</comment>
        <translation>
            <numerusform>%n file in conflict</numerusform>
            <numerusform>%n files in conflict</numerusform>
        </translation>
    </message>
    <message>
        <source>Choose if you want to keep the local version, server version, or both. If you choose both, the local file will have a number added to its name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All local versions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All server versions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolve conflicts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ShareDelegate</name>
    <message>
        <source>Create a new share link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy share link location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share options</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ShareDetailsPage</name>
    <message>
        <source>An error occurred setting the share password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share label</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow upload and editing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File drop (upload only)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow resharing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password protect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set expiration date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note to recipient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unshare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add another link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share link copied!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy share link</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ShareView</name>
    <message>
        <source>Shared with you by %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expires in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing is disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This item cannot be shared.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing is disabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password required for new share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show password</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ShareeSearchField</name>
    <message>
        <source>Search for users or groups…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing is not available for this folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SocketApi</name>
    <message>
        <source>Context menu share</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SyncResult</name>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SyncStatus</name>
    <message>
        <source>Sync now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolve conflicts</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TalkReplyTextField</name>
    <message>
        <source>Reply to …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send reply to chat message</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrayFoldersMenuButton</name>
    <message>
        <source>Open local or group folders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open local folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User group and local folders menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open group folder &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open local folder &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open %1 in file explorer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrayWindowHeader</name>
    <message>
        <source>More apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open %1 in browser</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UnifiedSearchInputContainer</name>
    <message>
        <source>Search files, messages, events …</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UnifiedSearchPlaceholderView</name>
    <message>
        <source>Start typing to search</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UnifiedSearchResultFetchMoreTrigger</name>
    <message>
        <source>Load more results</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UnifiedSearchResultItemSkeleton</name>
    <message>
        <source>Search result skeleton.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UnifiedSearchResultListItem</name>
    <message>
        <source>Load more results</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UnifiedSearchResultNothingFound</name>
    <message>
        <source>No results for</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UnifiedSearchResultSectionItem</name>
    <message>
        <source>Search results section %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UserLine</name>
    <message>
        <source>Switch to account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current account status is online</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current account status is do not disturb</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove account</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UserStatusSelector</name>
    <message>
        <source>Online status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Online</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Away</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not disturb</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute all notifications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invisible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Appear offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What is your status?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear status message after</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear status message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set status message</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Utility</name>
    <message>
        <source>%L1 TB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%L1 GB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%L1 MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%L1 KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%L1 B</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n year(s)</source>
        <translation>
            <numerusform>%n year</numerusform>
            <numerusform>%n years</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n month(s)</source>
        <translation>
            <numerusform>%n month</numerusform>
            <numerusform>%n months</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n day(s)</source>
        <translation>
            <numerusform>%n day</numerusform>
            <numerusform>%n days</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hour(s)</source>
        <translation>
            <numerusform>%n hour</numerusform>
            <numerusform>%n hours</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minute(s)</source>
        <translation>
            <numerusform>%n minute</numerusform>
            <numerusform>%n minutes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n second(s)</source>
        <translation>
            <numerusform>%n second</numerusform>
            <numerusform>%n seconds</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::AbstractNetworkJob</name>
    <message>
        <source>The server redirected to an unencrypted address; the redirect was not followed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server redirected the request in a loop.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server redirected a request whose body cannot be sent again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server redirected a request that cannot be repeated.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection timed out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error: network reply was deleted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server&apos;s compressed answer is damaged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no reason given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server replied &quot;%1 %2&quot; to &quot;%3 %4&quot;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::Account</name>
    <message>
        <source>File %1 is already locked by %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock operation on %1 failed with error %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock operation on %1 failed with error %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::AccountManager</name>
    <message>
        <source>Legacy import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not import accounts from legacy client configuration.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 account was detected from a legacy desktop client.
Should the account be imported?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 accounts were detected from a legacy desktop client.
Should the accounts be imported?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::AccountSettings</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected with &lt;server&gt; as &lt;user&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Storage space: …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standard file sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unchecked folders will be &lt;b&gt;removed&lt;/b&gt; from your local file system and will not be synchronized to this computer anymore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synchronize all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synchronize none</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply manual changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No account configured.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No %1 connection configured.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 as %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signed out from %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server version %1 is unsupported! Proceed at your own risk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server %1 is temporarily unavailable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server %1 is currently being redirected, or your connection is behind a captive portal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server %1 is currently in maintenance mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to connect to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server configuration error: %1 at %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to %1 …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need to accept the terms of service</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 in use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%3%) of %2 in use. Some folders, including network mounted or shared folders, might have different limits.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Currently there is no storage usage information available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 in use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are folders that were not synchronized because they are too big or external storages: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are folders that were not synchronized because they are external storages: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are folders that were not synchronized because they are too big: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are folders that have grown in size beyond %1MB: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This account supports end-to-end encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set up encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End-to-end encryption has been enabled on this account with another device.&lt;br&gt;It can be enabled on this device by entering your mnemonic.&lt;br&gt;This will enable synchronisation of existing encrypted folders.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display mnemonic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End-to-end encryption has been enabled for this account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End-to-end encryption mnemonic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To protect your Cryptographic Identity, we encrypt it with a mnemonic of 12 dictionary words. Please note these down and keep them safe. They will be needed to add other devices to your account (like your mobile phone or laptop).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable end-to-end encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable end-to-end encryption for %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removing end-to-end encryption will remove locally-synced files that are encrypted.&lt;br&gt;Encrypted files will remain on the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please wait for the folder to sync before trying to encrypt it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder has a minor sync problem. Encryption of this folder will be possible once it has synced successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder has a sync error. Encryption of this folder will be possible once it has synced successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End-to-end encryption is not configured on this device. Once it is configured, you will be able to encrypt this folder.
Would you like to set up end-to-end encryption?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You cannot encrypt a folder with contents, please remove the files.
Wait for the new sync, then encrypt it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End-to-end Encryption with Virtual Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End-to-end Encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You seem to have the Virtual Files feature enabled on this folder. At the moment, it is not possible to implicitly download virtual files that are end-to-end encrypted. To get the best experience with virtual files and end-to-end encryption, make sure the encrypted folder is marked with &quot;Make always available locally&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This will encrypt your folder and all files within it. These files will no longer be accessible without your encryption mnemonic key. 
&lt;b&gt;This process is not reversible. Are you sure you want to proceed?&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not encrypt folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypt folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encryption failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not encrypt folder because the folder does not exist anymore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Ignored Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create new folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose what to sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restart sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force sync now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove folder sync connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Availability</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable virtual file support …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable virtual file support %1 …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(experimental)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder creation failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;Could not create local folder &lt;i&gt;%1&lt;/i&gt;.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm Folder Sync Connection Removal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;Do you really want to stop syncing the folder &lt;i&gt;%1&lt;/i&gt;?&lt;/p&gt;&lt;p&gt;&lt;b&gt;Note:&lt;/b&gt; This will &lt;b&gt;not&lt;/b&gt; delete any files.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove Folder Sync Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The syncing operation is running.&lt;br/&gt;Do you want to terminate it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable virtual file support?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This action will disable virtual file support. As a consequence contents of folders that are currently marked as &quot;available online only&quot; will be downloaded.

The only advantage of disabling virtual file support is that the selective sync feature will become available again.

This action will abort any currently running synchronization.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable support</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::AccountSetupFromCommandLineJob</name>
    <message>
        <source>The certificate of %1 is not trusted (%2). Waiting for your answer in the window that asks whether to trust it...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account %1 already exists!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local folder %1 already exists and is non-empty!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder creation failed. Could not create local folder %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server %1 did not give the details of the user %2 (status %3).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection to %1 is not trusted: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server %1 refused the login of %2: the user id or the app password is wrong.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server %1 answered %2 %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server %1 cannot be reached: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not fetch username.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot check for authed redirects. This slot should be invoked from PropfindJob!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The authenticated request to the server was redirected to &quot;%1&quot;. The URL is bad, the server is misconfigured.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access forbidden by server. To verify that you have proper access, &lt;a href=&quot;%1&quot;&gt;click here&lt;/a&gt; to access the service with your browser.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There was an invalid response to an authenticated WebDAV request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account %1 setup from command line failed with error: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account %1 setup from command line success.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account %1 setup from command line failed, due to folder creation failure.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::AccountState</name>
    <message>
        <source>Signed out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Service unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redirect detected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maintenance mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configuration error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asking Credentials</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Need the user to accept the terms of service</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown account state</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::ActivityListModel</name>
    <message>
        <source>For more activities please open the Activity app.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fetching activities …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network error occurred: client will retry syncing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files from the ignore list as well as symbolic links are not synced.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::AddCertificateDialog</name>
    <message>
        <source>SSL client certificate authentication</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This server probably requires a SSL client certificate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate &amp;&amp; Key (pkcs12):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The certificate and its key will be kept in the system&apos;s credential store, never in the configuration file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate files (*.p12 *.pfx)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::Application</name>
    <message>
        <source>Legacy import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>newer</source>
        <comment>newer software version</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>older</source>
        <comment>older software version</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ignoring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>deleting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some settings were configured in %1 versions of this client and use features that are not available in this version.&lt;br&gt;&lt;br&gt;Continuing will mean &lt;b&gt;%2 these settings&lt;/b&gt;.&lt;br&gt;&lt;br&gt;The current configuration file was already backed up to &lt;i&gt;%3&lt;/i&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error accessing the configuration file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There was an error while accessing the configuration file at %1. Please make sure the file can be accessed by your system account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brennic Drive を終了</source>
        <translation>Quit Tavrel</translation>
    </message>
    <message>
        <source>%1 accounts</source>
        <comment>number of accounts imported</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 folders</source>
        <comment>number of folders imported</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported %1 and %2 from a legacy desktop client.
%3</source>
        <comment>number of accounts and folders imported. list of users.</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::BasePropagateRemoteDeleteEncrypted</name>
    <message>
        <source>Wrong HTTP code returned by server. Expected 204, but received &quot;%1 %2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1 Failed to unlock encrypted folder %2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::BulkPropagatorJob</name>
    <message>
        <source>File %1 cannot be uploaded because another file with the same name, differing only in case, exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Removed (start upload) %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 has invalid modification time. Do not upload to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local file changed during syncing. It will be resumed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local file changed during sync.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 has invalid modified time. Do not upload to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network error: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server did not report a result for this file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error updating metadata: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file %1 is currently in use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restoration failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local file was removed during sync.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::CaseClashConflictSolver</name>
    <message>
        <source>Could not check whether the new name is free on the server. Please make sure you are connected to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not rename file. Please make sure you are connected to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You don&apos;t have the permission to rename this file. Please ask the author of the file to rename it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to fetch permissions with error %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename contains leading and trailing spaces.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename contains leading spaces.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename contains trailing spaces.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot rename file because a file with the same name already exists on the server. Please pick another name.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::CaseClashFilenameDialog</name>
    <message>
        <source>Case Clash Conflict</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be synced because it generates a case clash conflict with an existing file on this system.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Existing file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>file A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0 byte</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open existing file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Case clashing file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>file B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open clashing file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a new name for the clashing file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New filename</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be synced because of a case clash conflict with an existing file on this system.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 does not support equal file names with only letter casing differences.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::CleanupPollsJob</name>
    <message>
        <source>Error writing metadata to the database</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::ClientSideEncryption</name>
    <message>
        <source>Enter E2E passphrase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter your end-to-end encryption passphrase:&lt;br&gt;&lt;br&gt;Username: %2&lt;br&gt;Account: %3&lt;br&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::ConflictDialog</name>
    <message>
        <source>Sync Conflict</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conflicting versions of %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Which version of the file do you want to keep?&lt;br/&gt;If you select both versions, the local file will have a number added to its name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to open the file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0 byte</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt;Open local version&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt;Open server version&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep selected version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep both versions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep local version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep server version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open local version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open server version</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::ConflictSolver</name>
    <message>
        <source>Do you want to delete the directory &lt;i&gt;%1&lt;/i&gt; and all its contents permanently?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to delete the file &lt;i&gt;%1&lt;/i&gt; permanently?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm deletion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving file failed:

%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::ConnectionValidator</name>
    <message>
        <source>No Brennic Drive account configured</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server&apos;s address moved to %1, which is not on the same host or is not secure. The account stays with %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication error: Either username or password are wrong.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The provided credentials are not correct</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The configured server for this client is too old</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please update to the latest server and restart the client.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::DiscoveryPhase</name>
    <message>
        <source>Error while canceling deletion of a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while canceling deletion of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 further names in &quot;%2&quot; cannot be synced.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::DiscoverySingleDirectoryJob</name>
    <message>
        <source>Server error: PROPFIND reply is not XML formatted!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server&apos;s listing of &quot;%1&quot; does not hold the folder itself.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The end-to-end encrypted folder &quot;%1&quot; cannot be synchronized: the end-to-end encryption keys of this account are not set up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypted metadata setup error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypted metadata setup error: initial signature from server is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata the server handed out for the end-to-end encrypted folder &quot;%1&quot; names none of its synchronized entries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata the server handed out for the end-to-end encrypted folder &quot;%1&quot; names copies of another folder&apos;s entries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server handed out older metadata of the end-to-end encrypted folder &quot;%1&quot; than before</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The end-to-end encrypted folder &quot;%1&quot; has no metadata on the server: its entries cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata of the end-to-end encrypted folder &quot;%1&quot; could not be read</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::DiscoverySingleLocalDirectoryJob</name>
    <message>
        <source>Error while reading directory %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Directory not accessible on client, permission denied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Directory not found: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while opening directory %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename encoding is not valid</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::EditLocallyJob</name>
    <message>
        <source>Could not start editing locally.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred during setup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not find a file for local editing. Make sure it is not excluded via selective sync.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred during data retrieval.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server error: PROPFIND reply is not XML formatted!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not find a remote file info for local editing. Make sure its path is valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not find a file for local editing. Make sure its path is valid and it is synced locally.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred trying to synchronise the file to edit locally.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The account cannot send lock requests.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder of the file is gone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A lock request for this file is already under way.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 already locked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock will last for %1 minutes. You can also unlock this file manually once you are finished editing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 now locked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 could not be locked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid local file path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::EditLocallyManager</name>
    <message>
        <source>Could not validate the request to open a file from server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::EditLocallyVerificationJob</name>
    <message>
        <source>Invalid token received.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid file path was provided.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not find an account for local editing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not start editing locally.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred trying to verify the request to edit locally.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::EncryptFolderJob</name>
    <message>
        <source>Could not generate the metadata for encryption, Unlocking the folder.
This can be an issue with your OpenSSL libraries.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::EncryptedFolderMetadataHandler</name>
    <message>
        <source>Error fetching metadata.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error fetching encrypted folder ID.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error parsing or decrypting metadata.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server handed out the metadata of another folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server handed out the metadata of another folder, with copies of that folder&apos;s files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server handed out older metadata than before.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error locking folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to upload metadata</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::FileDetails</name>
    <message numerus="yes">
        <source>Locked by %1 - Expires in %2 minute(s)</source>
        <extracomment>remaining time before lock expires</extracomment>
        <translation>
            <numerusform>Locked by %1 - Expires in %2 minute</numerusform>
            <numerusform>Locked by %1 - Expires in %2 minutes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 second(s) ago</source>
        <extracomment>seconds elapsed since file last modified</extracomment>
        <translation>
            <numerusform>%1 second ago</numerusform>
            <numerusform>%1 seconds ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 minute(s) ago</source>
        <extracomment>minutes elapsed since file last modified</extracomment>
        <translation>
            <numerusform>%1 minute ago</numerusform>
            <numerusform>%1 minutes ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 hour(s) ago</source>
        <extracomment>hours elapsed since file last modified</extracomment>
        <translation>
            <numerusform>%1 hour ago</numerusform>
            <numerusform>%1 hours ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 day(s) ago</source>
        <extracomment>days elapsed since file last modified</extracomment>
        <translation>
            <numerusform>%1 day ago</numerusform>
            <numerusform>%1 days ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 month(s) ago</source>
        <extracomment>months elapsed since file last modified</extracomment>
        <translation>
            <numerusform>%1 month ago</numerusform>
            <numerusform>%1 months ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 year(s) ago</source>
        <extracomment>years elapsed since file last modified</extracomment>
        <translation>
            <numerusform>%1 year ago</numerusform>
            <numerusform>%1 years ago</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ZAV::Flow2Auth</name>
    <message>
        <source>Error returned from the server: &lt;em&gt;%1&lt;/em&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There was an error accessing the &quot;token&quot; endpoint: &lt;br&gt;&lt;em&gt;%1&lt;/em&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not parse the JSON returned from the server: &lt;br&gt;&lt;em&gt;%1&lt;/em&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The reply from the server did not contain all expected fields</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The polling URL does not start with HTTPS despite the login URL started with HTTPS. Login will not be possible because this might be a security issue. Please contact your administrator.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The returned server URL does not start with HTTPS despite the login URL started with HTTPS. Login will not be possible because this might be a security issue. Please contact your administrator.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::Flow2AuthWidget</name>
    <message>
        <source>Browser Authentication</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch to your browser to connect your account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while connecting. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to open the Browser, please copy the link to your Browser.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for authorization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Polling for authorization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting authorization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link copied to clipboard.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reopen Browser</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Link</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::Folder</name>
    <message>
        <source>Local folder %1 does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 should be a folder but is not.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not readable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The virtual files of the folder %1 are not served: %2 The folder is not synchronized while the program runs with that right; start it as a user without it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The virtual files of the folder %1 cannot be served: the backend &quot;%2&quot; is not available. The folder is not synchronized until it is available again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 was created but was excluded from synchronization previously. Data inside it will not be synchronized.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file %1 was created but was excluded from synchronization previously. It will not be synchronized.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changes in synchronized folders could not be tracked reliably.

This means that the synchronization client might not upload local changes immediately and will instead only scan for local changes and upload them occasionally (every two hours by default).

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A large number of files in the server have been deleted.
Please confirm if you&apos;d like to proceed with these deletions.
Alternatively, you can restore all deleted files by uploading from &apos;%1&apos; folder to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A large number of files in your local &apos;%1&apos; folder have been deleted.
Please confirm if you&apos;d like to proceed with these deletions.
Alternatively, you can restore all deleted files by downloading them from the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove all files?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proceed with Deletion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore Files to Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore Files from Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A folder from an external storage has been added.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A new folder larger than %1 MB has been added: %2.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please go in the settings to select it if you wish to download it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A folder has surpassed the set folder size limit of %1MB: %2.
%3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 has surpassed the set folder size limit of %2MB.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to stop syncing this folder?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep syncing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop syncing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read system exclude file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has been removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 and %n other file(s) have been removed.</source>
        <translation>
            <numerusform>%1 and %n other file have been removed.</numerusform>
            <numerusform>%1 and %n other files have been removed.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 has been renamed to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 has been renamed to %2 and %n other file(s) have been renamed.</source>
        <translation>
            <numerusform>%1 has been renamed to %2 and %n other file has been renamed.</numerusform>
            <numerusform>%1 has been renamed to %2 and %n other files have been renamed.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 has been moved to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 has been moved to %2 and %n other file(s) have been moved.</source>
        <translation>
            <numerusform>%1 has been moved to %2 and %n other file has been moved.</numerusform>
            <numerusform>%1 has been moved to %2 and %n other files have been moved.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 has been added.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 and %n other file(s) have been added.</source>
        <translation>
            <numerusform>%1 and %n other file have been added.</numerusform>
            <numerusform>%1 and %n other files have been added.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 could not be synced due to an error. See the log for details.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 and %n other file(s) could not be synced due to errors. See the log for details.</source>
        <translation>
            <numerusform>%1 and %n other file could not be synced due to errors. See the log for details.</numerusform>
            <numerusform>%1 and %n other files could not be synced due to errors. See the log for details.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 has a sync conflict. Please check the conflict file!</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 has and %n other file(s) have sync conflicts.</source>
        <translation>
            <numerusform>%1 and %n other file have sync conflicts.</numerusform>
            <numerusform>%1 and %n other files have sync conflicts.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 has been updated.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 and %n other file(s) have been updated.</source>
        <translation>
            <numerusform>%1 and %n other file have been updated.</numerusform>
            <numerusform>%1 and %n other files have been updated.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 is currently locked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 and %n other file(s) are currently locked.</source>
        <translation>
            <numerusform>%1 and %n other file are currently locked.</numerusform>
            <numerusform>%1 and %n other files are currently locked.</numerusform>
        </translation>
    </message>
    <message>
        <source>Sync Activity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual file download failed with code &quot;%1&quot;, status &quot;%2&quot; and error message &quot;%3&quot;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::FolderCreationDialog</name>
    <message>
        <source>Create new folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter folder name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder already exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create a folder! Check your write permissions.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::FolderMan</name>
    <message>
        <source>No valid folder selected!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The selected path is not a folder!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have no permission to write to the selected folder!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The selected path does not exist!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undefined state.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting to start syncing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing for sync.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync is running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syncing %1 of %2 (A few seconds left)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syncing %1 of %2 (%3 left)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syncing %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syncing %1 (A few seconds left)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syncing %1 (%2 left)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syncing %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync request was cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync finished with unresolved conflicts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last sync was successful.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setup error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync is paused.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (Sync is paused)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local folder %1 already contains a folder used in a folder sync connection. Please pick another one!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local folder %1 is already contained in a folder used in a folder sync connection. Please pick another one!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is already a sync from the server to this local folder. Please pick another local folder!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (backup)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (backup %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not reset folder state</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An old sync journal &quot;%1&quot; was found, but could not be removed. Please make sure that no application is currently using it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::FolderMetadata</name>
    <message>
        <source>The new metadata could not be made for this account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata is of a version this client does not know.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The files dropped into the folder could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata could not be decrypted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata is encrypted with a key the folder does not accept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata of the top-level folder lists no users.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata of a folder inside an encrypted folder lists users of its own.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Without the server&apos;s key the certificates of the folder&apos;s users cannot be checked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The certificate listed for the user &quot;%1&quot; was not issued by the server for that user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata came without a signature.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata is not signed by one of the folder&apos;s users.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata holds no key this account can read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The entry &quot;%1&quot; of the metadata has no name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The checksum of the metadata does not match.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name of the entry &quot;%1&quot; of the metadata is not a plain file name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The entry &quot;%1&quot; of the metadata shares its name with another one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata lists this account&apos;s user &quot;%1&quot; under a certificate that is not the account&apos;s own.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata of the top-level encrypted folder could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The metadata of the top-level encrypted folder could not be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::FolderStatusDelegate</name>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Folder Sync Connection</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::FolderStatusModel</name>
    <message>
        <source>Error while loading the list of folders from the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fetching folder list from server …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not decrypt!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signed out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are unresolved conflicts. Click for details.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual file support is enabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synchronizing virtual files in local folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synchronizing files in local folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click this button to add a folder to synchronize.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need to be connected to add a folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking for changes in remote &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking for changes in local &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syncing local and remote changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 …</source>
        <comment>Example text: &quot;Uploading foobar.png (1MB of 2MB) time left 2 minutes at a rate of 24Kb/s&quot;</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download %1/s</source>
        <comment>Example text: &quot;Download 24Kb/s&quot;</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload %1/s</source>
        <comment>Example text: &quot;Upload 24Kb/s&quot;</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 (%3 of %4)</source>
        <comment>Example text: &quot;Uploading foobar.png (2MB of 2MB)&quot;</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>Example text: &quot;Uploading foobar.png&quot;</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2, file %3 of %4</source>
        <comment>Example text: &quot;12 MB of 345 MB, file 6 of 7&quot;</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%5 left, %1 of %2, file %3 of %4</source>
        <comment>Example text: &quot;5 minutes left, 12 MB of 345 MB, file 6 of 7&quot;</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A few seconds left, %1 of %2, file %3 of %4</source>
        <comment>Example text: &quot;A few seconds left, 12 MB of 345 MB, file 6 of 7&quot;</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Waiting for %n other folder(s) …</source>
        <translation>
            <numerusform>Waiting for %n other folder …</numerusform>
            <numerusform>Waiting for %n other folders …</numerusform>
        </translation>
    </message>
    <message>
        <source>About to start syncing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing to sync …</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::FolderWatcher</name>
    <message>
        <source>The watcher did not receive a test notification.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>The system&apos;s limit of watched folders (fs.inotify.max_user_watches) was reached: changes in %n folder(s), such as %1, are only found by a full scan.</source>
        <translation>
            <numerusform>The system&apos;s limit of watched folders (fs.inotify.max_user_watches) was reached: changes in %n folder (%1) are only found by a full scan.</numerusform>
            <numerusform>The system&apos;s limit of watched folders (fs.inotify.max_user_watches) was reached: changes in %n folders, such as %1, are only found by a full scan.</numerusform>
        </translation>
    </message>
    <message>
        <source>The folder cannot be watched for changes: %1. Changes are only found by a full scan until it can.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::FolderWizard</name>
    <message>
        <source>Add Folder Sync Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Sync Connection</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::FolderWizardLocalPath</name>
    <message>
        <source>Pick a local folder on your computer to sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Choose …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to select a local folder to sync.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the path to the local folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select the source folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::FolderWizardRemotePath</name>
    <message>
        <source>Select a remote destination folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Remote Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the name of the new folder to be created below &quot;%1&quot;:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create the folder on %1. Please check manually.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder was successfully created on %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication failed accessing %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to list a folder. Error: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose this to sync the entire account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This folder is already being synced.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are already syncing &lt;i&gt;%1&lt;/i&gt;, which is a parent folder of &lt;i&gt;%2&lt;/i&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are already syncing &lt;i&gt;%1&lt;/i&gt;, which is a subfolder of &lt;i&gt;%2&lt;/i&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::FolderWizardSelectiveSync</name>
    <message>
        <source>Use virtual files instead of downloading content immediately %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(experimental)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual files are not supported for Windows partition roots as local folder. Please choose a valid subfolder under drive letter.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual files are not available for the selected folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::FormatWarningsWizardPage</name>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt; %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::GETFileJob</name>
    <message>
        <source>The server sent more than the %1 bytes the file was listed with. Retrying next time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No E-Tag received from server, check Proxy/Gateway</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>We received a different E-Tag for resuming. Retrying next time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>We received an unexpected download Content-Length.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server returned wrong content-range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server sent the file in an encoding this client cannot read (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server answered with the version of the file that is here already instead of the one it listed. Retrying next time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file changed on the server since it was listed. Retrying next time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server sent broken compressed data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection closed after %1 of the %2 bytes of the file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection Timeout</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::GeneralSettings</name>
    <message>
        <source>General Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>システム開始時に起動</source>
        <translation>Start at login</translation>
    </message>
    <message>
        <source>Server notifications that require attention.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>サーバー通知を表示</source>
        <translation>Show server notifications</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask for confirmation before synchronizing new folders larger than</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask for confirmation before synchronizing external storages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move removed files to trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show sync folders in &amp;Explorer&apos;s navigation pane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S&amp;how crash reporter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit &amp;Ignored Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update channel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Automatically check for updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You cannot disable autostart because system-wide autostart is enabled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Debug Archive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zip Archives</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create debug archive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create debug archive in selected location!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Debug Archive Created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Debug archive is created at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These files could not be added:
%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::GetOrCreatePublicLinkShare</name>
    <message>
        <source>Create a public upload link for &quot;%1&quot;? Anyone with the link can upload files into this folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create a public link for &quot;%1&quot;? Anyone with the link can open it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create public link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sharing error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not retrieve or create the public link share. Error:

%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::HttpCredentialsGui</name>
    <message>
        <source>Please enter %1 password:&lt;br&gt;&lt;br&gt;Username: %2&lt;br&gt;Account: %3&lt;br&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading from keychain failed with error: &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt;Click here&lt;/a&gt; to request an app password from the web interface.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::IgnoreListEditor</name>
    <message>
        <source>Ignored Files Editor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global Ignore Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync hidden files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files Ignored by Patterns</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This entry is provided by the system at &quot;%1&quot; and cannot be modified in this view.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::IgnoreListTableWidget</name>
    <message>
        <source>Pattern</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow Deletion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files or folders matching a pattern will not be synchronized.

Items where deletion is allowed will be deleted if they prevent a directory from being removed. This is useful for meta data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write changes to &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Ignore Pattern</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add a new ignore pattern:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::InvalidFilenameDialog</name>
    <message>
        <source>Invalid filename</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be synced because it contains characters which are not allowed on this system.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter a new name for the file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New filename</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be synced because the name contains characters which are not allowed on this system.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The following characters are not allowed on the system: * &quot; | &amp; ? , ; : \ / ~ &lt; &gt; leading/trailing spaces</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be synced because the name contains characters which are not allowed on the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The following characters are not allowed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The following basenames are not allowed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The following filenames are not allowed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The following file extensions are not allowed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking rename permissions …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You don&apos;t have the permission to rename this file. Please ask the author of the file to rename it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to fetch permissions with error %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not rename file. Please make sure you are connected to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not rename local file. %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot rename file because a file with the same name does already exist on the server. Please pick another name.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::KeychainChunk::WriteJob</name>
    <message>
        <source>The value is too long for the credential store (%1 bytes, at most %2).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::LegalNotice</name>
    <message>
        <source>Legal notice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is made by Brennic Inc. and its contributors.

The program is provided as is, without warranty of any kind. See the licence that came with it for the terms under which you may use, change and pass it on.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::LockEncryptFolderApiJob</name>
    <message>
        <source>The folder is still locked by an earlier sync, and that lock could not be lifted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server locked the folder but handed out no lock token.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::LogBrowser</name>
    <message>
        <source>Log Output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The client can write debug logs to a temporary folder. These logs are very helpful for diagnosing problems.
Since log files can get large, the client will start a new one for each sync run and compress older ones. It will also delete log files after a couple of hours to avoid consuming too much disk space.
If enabled, logs will be written to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable logging to temporary folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This setting persists across client restarts.
Note that using any logging command line options will override this setting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::Logger</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;nobr&gt;File &quot;%1&quot;&lt;br/&gt;cannot be opened for writing.&lt;br/&gt;&lt;br/&gt;The log output &lt;b&gt;cannot&lt;/b&gt; be saved!&lt;/nobr&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::LsColJob</name>
    <message>
        <source>The server answered the listing with status %1 instead of a WebDAV listing.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::LsColXMLParser</name>
    <message>
        <source>The server listed &quot;%1&quot;, which is not inside the requested folder &quot;%2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server sent an empty listing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server&apos;s listing is not well-formed XML (line %1, column %2: %3).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server&apos;s reply is not a WebDAV listing.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::MessageBar</name>
    <message>
        <source>Close message</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::NetworkSettings</name>
    <message>
        <source>Proxy Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use global settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use system proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manually specify proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy server requires authentication</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note: proxy settings have no effects for accounts on localhost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Bandwidth</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Limit to 3/4 of estimated bandwidth</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Limit automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Limit to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KBytes/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload Bandwidth</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hostname of proxy server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username for proxy server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password for proxy server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP(S) proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SOCKS5 proxy</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::OcsJob</name>
    <message>
        <source>The server&apos;s reply could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PollJob</name>
    <message>
        <source>The server did not finish processing the upload in time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid JSON reply from the poll URL</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::ProcessDirectoryJob</name>
    <message>
        <source>The server reports no file ids and no permissions, which synchronisation needs: it offers plain WebDAV only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server replied with an error while reading directory &quot;%1&quot; : %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while reading the database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Symbolic links are not supported in syncing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File is listed on the ignore list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename contains trailing spaces.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename contains leading spaces.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename contains leading and trailing spaces.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File/Folder is ignored because it&apos;s hidden.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conflict: Server version downloaded, local copy renamed and not uploaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Case Clash Conflict: Server file downloaded and renamed to avoid clash.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File names ending with a period are not supported on this file system.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
        <extracomment>name of folder entity to use when warning about invalid name</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 name containing the character &quot;%2&quot; is not supported on this file system.</source>
        <extracomment>folder or file impossible to sync due to an invalid name, placeholders will be file or folder and the invalid character</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 name containing the control character U+%2 is not supported on this file system.</source>
        <extracomment>folder or file impossible to sync due to a control character in its name, placeholders will be file or folder and the character&apos;s code</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 name contains at least one invalid character</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 name is a reserved name on this file system.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename is too long for the local file system: %1 bytes, where at most %2 are possible.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename is too long.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reason: the entire filename is forbidden.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reason: the filename has a forbidden base name (filename start).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reason: the file has a forbidden extension (.%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reason: the filename contains a forbidden character (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The filename is blacklisted on the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignored because of the &quot;choose what to sync&quot; blacklist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not allowed because you don&apos;t have permission to add subfolders to that folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while deleting file record %1 from the database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot sync due to invalid modification time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not upload file, because it is open in &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moved to invalid target, restoring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server lists &quot;%1&quot; both as a file and as a folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server lists &quot;%1&quot; more than once.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File has extension reserved for virtual files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not allowed because you don&apos;t have permission to add files in that folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not allowed to upload this file because it is read-only on the server, restoring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not allowed to remove, restoring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>file id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server reported no %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not check whether %1 was moved on the server: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateDirectory</name>
    <message>
        <source>The folder %1 cannot be made read-only: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error updating metadata due to invalid modification time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not delete file %1 from local DB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error updating metadata: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File is currently in use</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateDownloadEncrypted</name>
    <message>
        <source>The file %1 could not be decrypted.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateDownloadFile</name>
    <message>
        <source>%1 waits for a local name clash above it to be resolved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder of %1 has not been moved into place yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not get file %1 from local DB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 cannot be downloaded because encryption information is missing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File has changed since discovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not delete file record %1 from local DB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 has invalid modified time reported by server. Do not save it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download would reduce free local disk space below the limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free space on disk is less than %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File was deleted from server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be downloaded completely.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded file is empty, but the server said it should have been %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server sent %1 bytes of a file it listed with %2 bytes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 downloaded but it resulted in a local file name clash!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error updating metadata: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file %1 is currently in use</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateItemJob</name>
    <message>
        <source>; Restoration Failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A file or folder was removed from a read only share, but restoring failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateLocalMkdir</name>
    <message>
        <source>Folder %1 cannot be created because of a local file or folder name clash!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 is gone since discovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create folder %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has changed since discovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>could not delete file %1, error: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error updating metadata: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file %1 is currently in use</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateLocalRemove</name>
    <message>
        <source>Could not delete file record %1 from local DB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 is kept for now: not all it holds is synced yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not remove %1 because of a local file name clash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has changed since discovery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 is kept while %2 in it waits for a local name clash to be resolved</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateLocalRename</name>
    <message>
        <source>Could not get file %1 from local DB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error setting pin state</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder %1 cannot be renamed because of a local file or folder name clash!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 downloaded but it resulted in a local file name clash!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error updating metadata: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file %1 is currently in use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to propagate directory rename in hierarchy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to rename file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not delete file record %1 from local DB</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateRemoteDelete</name>
    <message>
        <source>The folder %1 is kept for now: not all it holds is synced yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is back since discovery: it is not deleted on the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong HTTP code returned by server. Expected 204, but received &quot;%1 %2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not delete file record %1 from local DB</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateRemoteDeleteEncryptedRootFolder</name>
    <message>
        <source>Wrong HTTP code returned by server. Expected 204, but received &quot;%1 %2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateRemoteMkdir</name>
    <message>
        <source>The folder %1 is created once its encrypted parent folder is synchronized</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 could not be set up in its encrypted folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to unlock encrypted folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The item changed on the server since the sync started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong HTTP code returned by server. Expected 201, but received &quot;%1 %2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to encrypt a folder %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error writing metadata to the database: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file %1 is currently in use</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateRemoteMove</name>
    <message>
        <source>Could not rename %1 to %2, error: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error updating metadata: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file %1 is currently in use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong HTTP code returned by server. Expected 201, but received &quot;%1 %2&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not get file %1 from local DB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not delete file record %1 from local DB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error setting pin state</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error writing metadata to the database</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateUploadFileCommon</name>
    <message>
        <source>File %1 is uploaded once its encrypted folder is synchronized</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to upload encrypted file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 cannot be uploaded because another file with the same name, differing only in case, exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload of %1 exceeds the quota for the folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 is kept for now: not all it holds is synced yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File %1 has invalid modification time. Do not upload to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Removed (start upload) %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local file changed during syncing. It will be resumed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local file changed during sync.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to upload an item with invalid characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Poll URL missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error updating metadata: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file %1 is currently in use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to unlock encrypted folder.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateUploadFileNG</name>
    <message>
        <source>The local file was removed during sync.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local file changed during sync.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected return code from server (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing File ID from server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing ETag from server</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::PropagateUploadFileV1</name>
    <message>
        <source>The local file was removed during sync.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local file changed during sync.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not check whether the server holds all of %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server does not answer uploads with an ETag, which synchronisation needs: it stored %1 but did not say which version it holds now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server did not acknowledge the last chunk. (No e-tag was present)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::ProxyAuthDialog</name>
    <message>
        <source>Proxy authentication required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The proxy server needs a username and password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::RemoteWipe</name>
    <message>
        <source>Error returned from the server: &lt;em&gt;%1&lt;/em&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There was an error accessing the &apos;%1&apos; endpoint: &lt;br&gt;&lt;em&gt;%2&lt;/em&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not parse the JSON returned from the server: &lt;br&gt;&lt;em&gt;%1&lt;/em&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The reply from the server did not contain all expected fields</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The reply from the server did not contain all expected fields.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::RequestEtagJob</name>
    <message>
        <source>The server&apos;s answer could not be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::SelectiveSyncDialog</name>
    <message>
        <source>Choose What to Sync</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::SelectiveSyncWidget</name>
    <message>
        <source>Loading …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deselect remote folders you do not wish to synchronize.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No subfolders currently on the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while loading the list of sub folders.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::SettingsDialog</name>
    <message>
        <source>Brennic Drive 設定</source>
        <translation>Tavrel Settings</translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::ShareManager</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server&apos;s reply could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::ShareModel</name>
    <message>
        <source>Enter a note for the recipient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secure file drop link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internal link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secure file drop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not find local folder for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 day</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n days</source>
        <translation>
            <numerusform>%n day</numerusform>
            <numerusform>%n days</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ZAV::ShareeModel</name>
    <message>
        <source>Search globally</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <comment>sharee (shareWithAdditionalInfo)</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No results found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global search results</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::SocketApi</name>
    <message>
        <source>I shared something with you</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select new location …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot move</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not inside a synchronised folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; exists already.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving &quot;%1&quot; failed:

%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to encrypt folder at &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The account %1 does not have end-to-end encryption configured. Please configure this in your account settings to enable folder encryption.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypt folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypt the folder &quot;%1&quot;? What is stored in it is then encrypted end to end. This cannot be undone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to encrypt folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not encrypt the following folder: &quot;%1&quot;.

Server replied with error: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder encrypted successfully</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The following folder was encrypted successfully: &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave the share &quot;%1&quot;? Its files are then removed from this computer; the owner keeps them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Activity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy private link to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send private link by email …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open in browser</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Locked by %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Expires in %n minutes</source>
        <comment>remaining time before lock expires</comment>
        <translation>
            <numerusform>Expires in %n minute</numerusform>
            <numerusform>Expires in %n minutes</numerusform>
        </translation>
    </message>
    <message>
        <source>Lock file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave this share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resharing this folder is not allowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resharing this file is not allowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy internal link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolve conflict …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move and rename …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move, rename and upload …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete local changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move and upload …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::SocketUploadJob</name>
    <message>
        <source>Account %1 not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The upload of %1 did not complete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload the files of &quot;%1&quot; that match &quot;%2&quot; to the new folder &quot;%3&quot; of the account %4?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The user declined the upload</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::SslButton</name>
    <message>
        <source>&lt;h3&gt;Certificate Details&lt;/h3&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Common Name (CN):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Subject Alternative Names:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Organization (O):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Organizational Unit (OU):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State/Province:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;h3&gt;Issuer&lt;/h3&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Issuer:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Issued on:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expires on:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;h3&gt;Fingerprints&lt;/h3&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SHA-256:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SHA-1:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;Note:&lt;/b&gt; This certificate was manually approved&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (self-signed)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This connection is encrypted using %1 bit %2.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This connection is NOT secure as it is not encrypted.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server version: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection is not secure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No support for SSL session tickets/identifiers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate information:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::SslErrorDialog</name>
    <message>
        <source>Untrusted Certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trust this certificate anyway</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot connect securely to &lt;i&gt;%1&lt;/i&gt;:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Additional errors:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;lt;not specified&amp;gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>with Certificate %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Organization: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unit: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fingerprint (SHA1): &lt;tt&gt;%1&lt;/tt&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fingerprint (SHA-256): &lt;tt&gt;%1&lt;/tt&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fingerprint (SHA-512): &lt;tt&gt;%1&lt;/tt&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Effective Date: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expiration Date: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Issuer: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::SyncEngine</name>
    <message>
        <source>Unable to read the blacklist from the local database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only %1 are available, need at least %2 to start</source>
        <extracomment>Placeholders are postfixed with file sizes using Utility::octetsToString()</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to open or create the local sync database. Make sure you have write access in the sync folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Using virtual files with suffix, but suffix is not set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to read from the sync journal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unresolved conflict.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not update file: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not update virtual file metadata: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not update file metadata: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not set file record to local DB: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (skipped due to earlier error, trying again in %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot open the sync journal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk space is low: Downloads that would reduce free space below %1 were skipped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is insufficient space available on the server for some uploads.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::SyncJournalDb</name>
    <message>
        <source>Failed to connect database.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::SyncStatusSummary</name>
    <message>
        <source>All synced!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syncing changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking folder changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some files could not be synced!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>See below for warnings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some files couldn&apos;t be synced!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>See below for errors</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 · %3 left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syncing file %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::Systray</name>
    <message>
        <source>Open main dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>アカウント追加</source>
        <translation>Add account</translation>
    </message>
    <message>
        <source>一時停止</source>
        <translation>Pause sync</translation>
    </message>
    <message>
        <source>同期を再開</source>
        <translation>Resume sync</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>ヘルプ</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Brennic Drive を終了</source>
        <translation>Quit Tavrel</translation>
    </message>
    <message>
        <source>全ての同期を一時停止</source>
        <translation>Pause sync for all</translation>
    </message>
    <message>
        <source>すべての同期を再開</source>
        <translation>Resume sync for all</translation>
    </message>
</context>
<context>
    <name>ZAV::TesselAdvancedSetupPage</name>
    <message>
        <source>&amp;Local Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose different folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synchronize everything from server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask before syncing folders larger than</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask before syncing external storages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose what to sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep local data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;If this box is checked, existing content in the local folder will be erased to start a clean sync from the server.&lt;/p&gt;&lt;p&gt;Do not check this if the local content should be uploaded to the servers folder.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase local folder and start a clean sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use &amp;virtual files instead of downloading content immediately %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(experimental)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 folder &quot;%2&quot; is synced to local folder &quot;%3&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync the folder &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning: The local folder is not empty. Pick a resolution!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 free space</source>
        <extracomment>%1 gets replaced with the size and a matching unit. Example: 3 MB or 5 GB</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There isn&apos;t enough free space in the local folder!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local Sync Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual files are not supported for Windows partition roots as local folder. Please choose a valid subfolder under drive letter.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual files are not available for the selected folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::TesselConnectionMethodDialog</name>
    <message>
        <source>Connection failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Failed to connect to the secure server address specified. How do you wish to proceed?&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a different URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry unencrypted over HTTP (insecure)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure client-side TLS certificate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Failed to connect to the secure server address &lt;em&gt;%1&lt;/em&gt;. How do you wish to proceed?&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::TesselHttpCredsPage</name>
    <message>
        <source>&amp;Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Email</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter user credentials</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::TesselPropagator</name>
    <message>
        <source>The path %1 lies outside the synchronized folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Impossible to get modification time for file in conflict %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::TesselSetupPage</name>
    <message>
        <source>Server address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The link to your %1 web interface when you open it in the browser.</source>
        <extracomment>%1 will be replaced with the application name</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>次へ&gt;</source>
        <translation>Next &gt;</translation>
    </message>
    <message>
        <source>Server address does not seem to be valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not load certificate. Maybe wrong password?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::TesselSetupWizard</name>
    <message>
        <source>&lt;font color=&quot;green&quot;&gt;Successfully connected to %1: %2 version %3 (%4)&lt;/font&gt;&lt;br/&gt;&lt;br/&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to connect to %1 at %2:&lt;br/&gt;%3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timeout while trying to connect to %1 at %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trying to connect to %1 at %2 …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The account %1 is already set up in this program. Open the settings to add a folder to it, or log in as another user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The authenticated request to the server was redirected to &quot;%1&quot;. The URL is bad, the server is misconfigured.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access forbidden by server. To verify that you have proper access, &lt;a href=&quot;%1&quot;&gt;click here&lt;/a&gt; to access the service with your browser.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There was an invalid response to an authenticated WebDAV request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local sync folder %1 already exists, setting it up for sync.&lt;br/&gt;&lt;br/&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creating local sync folder %1 …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create local folder %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No remote folder specified!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>creating folder on Brennic Drive: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder creation resulted in HTTP error code %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote folder %1 created successfully.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The remote folder %1 already exists. Connecting it for syncing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The remote folder creation failed because the provided credentials are wrong!&lt;br/&gt;Please go back and check your credentials.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;font color=&quot;red&quot;&gt;Remote folder creation failed probably because the provided credentials are wrong.&lt;/font&gt;&lt;br/&gt;Please go back and check your credentials.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote folder %1 creation failed with error &lt;tt&gt;%2&lt;/tt&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A sync connection from %1 to remote directory %2 was set up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Successfully connected to %1!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection to %1 could not be established. Please check again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder rename failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot remove and back up the folder because the folder or a file in it is open in another program. Please close the folder or file and hit retry or cancel the setup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;font color=&quot;green&quot;&gt;&lt;b&gt;Local sync folder %1 successfully created!&lt;/b&gt;&lt;/font&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::TesselWizard</name>
    <message>
        <source>When the &quot;virtual files&quot; mode is enabled no files will be downloaded initially. Instead, a tiny &quot;%1&quot; file will be created for each file that exists on the server. The contents can be downloaded by running these files or by using their context menu.

The virtual files mode is mutually exclusive with selective sync. Currently unselected folders will be translated to online-only folders and your selective sync settings will be reset.

Switching to this mode will abort any currently running synchronization.

This is a new, experimental mode. If you decide to use it, please report any issues that come up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 The suffix mode is offered instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable experimental feature?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable experimental placeholder mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stay safe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add %1 account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip folders configuration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::Theme</name>
    <message>
        <source>&lt;p&gt;Brennic Drive デスクトップクライアント %1&lt;/p&gt;</source>
        <translation>&lt;p&gt;Tavrel Desktop Client %1&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Version %1. Help and documentation: &lt;a href=&quot;%2&quot;&gt;here&lt;/a&gt;.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;small&gt;Supplied by %1.&lt;/small&gt;&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;%1 Desktop Client&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;Version %1 (%2). Help and documentation: &lt;a href=&quot;%3&quot;&gt;here&lt;/a&gt;.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;small&gt;Using virtual files plugin: %1&lt;/small&gt;&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::UnifiedSearchResultsListModel</name>
    <message>
        <source>Failed to fetch providers.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to fetch search providers for &apos;%1&apos;. Error: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search has failed for &apos;%2&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search has failed for &apos;%1&apos;. Error: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::UpdateE2eeFolderMetadataJob</name>
    <message>
        <source>Failed to update folder metadata.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to unlock encrypted folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to finalize item.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::UpdateE2eeFolderUsersMetadataJob</name>
    <message>
        <source>Error updating metadata for a folder %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not fetch public key for user %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not find root encrypted folder for folder %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not add or remove user %1 to access folder %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to unlock a folder.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::UploadDevice</name>
    <message>
        <source>The file became shorter while it was uploaded.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::UploadLaneReply</name>
    <message>
        <source>Operation canceled</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::User</name>
    <message>
        <source>Open Brennic Drive Assistant in browser</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Brennic Drive Talk in browser</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 notifications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You renamed %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You deleted %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You created %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You changed %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synced %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolve conflict</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry all uploads</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::UserModel</name>
    <message>
        <source>Confirm Account Removal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;Do you really want to remove the connection to the account &lt;i&gt;%1&lt;/i&gt;?&lt;/p&gt;&lt;p&gt;&lt;b&gt;Note:&lt;/b&gt; This will &lt;b&gt;not&lt;/b&gt; delete any files.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::UserStatusSelectorModel</name>
    <message>
        <source>Could not fetch status. Make sure you are connected to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not fetch predefined statuses. Make sure you are connected to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status feature is not supported. You will not be able to set your status.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Emojis are not supported. Some status functionality may not work.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not set status. Make sure you are connected to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not clear status message. Make sure you are connected to the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don&apos;t clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4 hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This week</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Less than a minute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 minute</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 minutes</source>
        <translation>
            <numerusform>%1 minute</numerusform>
            <numerusform>%1 minutes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 hours</source>
        <translation>
            <numerusform>%1 hour</numerusform>
            <numerusform>%1 hours</numerusform>
        </translation>
    </message>
    <message>
        <source>1 day</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 days</source>
        <translation>
            <numerusform>%1 day</numerusform>
            <numerusform>%1 days</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ZAV::ValidateChecksumHeader</name>
    <message>
        <source>The checksum header is malformed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be read to compute its checksum.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The checksum header contained an unknown checksum type &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded file does not match the checksum, it will be resumed. &quot;%1&quot; != &quot;%2&quot;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::Vfs</name>
    <message>
        <source>The Virtual filesystem feature requires a file system with extended attributes, %1 is using %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual files of the Cloud Files mode are not available: the program runs with the right to ignore file permissions (as root, or with the capability to override access checks). A placeholder of that mode keeps programs from its missing content by its permissions alone, so every program started that way would read zeros from it, and a copy of it would upload zeros.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The virtual files plugin &quot;%1&quot; could not be loaded. The folder is synchronized without virtual files.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::VfsDownloadErrorDialog</name>
    <message>
        <source>Download error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error downloading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>could not be downloaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt; More details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error downloading %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be downloaded.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::VfsSuffix</name>
    <message>
        <source>Error updating metadata due to invalid modification time</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::WebFlowCredentials</name>
    <message>
        <source>You have been logged out of your account %1 at %2. Please login again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::WelcomePage</name>
    <message>
        <source>Log in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The account could not be set up from the command line on %1:
%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The account could not be set up from the command line:
%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZAV::tesselGui</name>
    <message>
        <source>Disconnected from %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please sign in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account synchronization is disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are no sync folders configured.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsupported Server Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server on account %1 runs an unsupported version %2. Using this client with unsupported server versions is untested and potentially dangerous. Proceed at your own risk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terms of service</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your account %1 requires you to accept the terms of service of your server. You will be redirected to %2 to acknowledge that you have read it and agrees with it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>halvixTheme::aboutInfo()</name>
    <message>
        <source>&lt;p&gt;&lt;small&gt;Built from Git revision &lt;a href=&quot;%1&quot;&gt;%2&lt;/a&gt; on %3, %4 using Qt %5, %6&lt;/small&gt;&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main.cpp</name>
    <message>
        <source>System Tray not available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 requires on a working system tray. If you are running XFCE, please follow &lt;a href=&quot;http://docs.xfce.org/xfce/xfce4-panel/systray&quot;&gt;these instructions&lt;/a&gt;. Otherwise, please install a system tray application such as &quot;trayer&quot; and try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>progress</name>
    <message>
        <source>Deleted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moved to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uploaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual file created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replaced by virtual file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server version downloaded, copied changed local file into conflict file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filesystem access error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updated local metadata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server version downloaded, copied changed local file into case conflict conflict file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updated local virtual files metadata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignoring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updating local metadata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updating local virtual files metadata</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>theme</name>
    <message>
        <source>Sync status is unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting to start syncing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing to sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync is running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync was successful</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync was successful but some files were ignored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error occurred during sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error occurred during setup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync is paused</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>utility</name>
    <message>
        <source>Could not open browser</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There was an error when launching the browser to go to URL %1. Maybe no default browser is configured?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open email client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There was an error when launching the email client to create a new message. Maybe no default email client is configured?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always available locally</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Currently available locally</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some available online only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Available online only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make always available locally</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free up local space</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
