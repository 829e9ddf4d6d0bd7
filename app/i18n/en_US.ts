<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AboutPage</name>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>The first AI-native remote desktop. Built-in MCP Server lets any AI agent see and control remote computers. Built on Chromium Remoting — industrial-grade performance, security, and stability refined by Google for over a decade.</source>
        <translation>The first AI-native remote desktop. Built-in MCP Server lets any AI agent see and control remote computers. Built on Chromium Remoting — industrial-grade performance, security, and stability refined by Google for over a decade.</translation>
    </message>
    <message>
        <source>Links</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Official Website</source>
        <translation>Official Website</translation>
    </message>
    <message>
        <source>Based on Chromium Remoting</source>
        <translation>Based on Chromium Remoting</translation>
    </message>
    <message>
        <source>License</source>
        <translation>License</translation>
    </message>
    <message>
        <source>Palvane is free software released under the MIT License. The remote-desktop engine it is built on is published under the BSD 3-Clause License. Both licences come with the source code.</source>
        <translation>Palvane is free software released under the MIT License. The remote-desktop engine it is built on is published under the BSD 3-Clause License. Both licences come with the source code.</translation>
    </message>
</context>
<context>
    <name>ConnectionListPanel</name>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>Connection failed</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation>Connections</translation>
    </message>
    <message>
        <source>No active connections</source>
        <translation>No active connections</translation>
    </message>
    <message>
        <source>Controlling · %1</source>
        <translation>Controlling · %1</translation>
    </message>
    <message>
        <source>Controlling this device · %1</source>
        <translation>Controlling this device · %1</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Authenticating...</source>
        <translation>Authenticating...</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <comment>a client of this device</comment>
        <translation>Disconnected</translation>
    </message>
</context>
<context>
    <name>DeviceListPage</name>
    <message>
        <source>Last connected %1</source>
        <translation>Last connected %1</translation>
    </message>
    <message>
        <source>Not connected yet</source>
        <translation>Not connected yet</translation>
    </message>
    <message>
        <source>Device removed</source>
        <translation>Device removed</translation>
    </message>
    <message>
        <source>Device List</source>
        <translation>Device List</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Signed in as %1</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>Log out</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>My Devices</source>
        <translation>My Devices</translation>
    </message>
    <message>
        <source>Favorites</source>
        <translation>Favorites</translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>Recent</translation>
    </message>
    <message>
        <source>Search by name or ID</source>
        <translation>Search by name or ID</translation>
    </message>
    <message>
        <source>Log in to see your devices</source>
        <translation>Log in to see your devices</translation>
    </message>
    <message>
        <source>No matching devices</source>
        <translation>No matching devices</translation>
    </message>
    <message>
        <source>No devices bound to your account</source>
        <translation>No devices bound to your account</translation>
    </message>
    <message>
        <source>No favorites yet</source>
        <translation>No favorites yet</translation>
    </message>
    <message>
        <source>No recent connections</source>
        <translation>No recent connections</translation>
    </message>
    <message>
        <source>Your bound devices and favorites appear here after you log in.</source>
        <translation>Your bound devices and favorites appear here after you log in.</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Remove from favorites</source>
        <translation>Remove from favorites</translation>
    </message>
    <message>
        <source>Add to favorites</source>
        <translation>Add to favorites</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Edit Remark</source>
        <translation>Edit Remark</translation>
    </message>
    <message>
        <source>Set Remark</source>
        <translation>Set Remark</translation>
    </message>
    <message>
        <source>Enter a name for the favorite.</source>
        <translation>Enter a name for the favorite.</translation>
    </message>
    <message>
        <source>Remove Favorite</source>
        <translation>Remove Favorite</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Failed: %1</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>Succeeded</source>
        <translation>Succeeded</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>Remove Device</source>
        <translation>Remove Device</translation>
    </message>
    <message>
        <source>Remove %1 from your favorites?</source>
        <translation>Remove %1 from your favorites?</translation>
    </message>
    <message>
        <source>Remove %1 from your account? You can bind it again from that device.</source>
        <translation>Remove %1 from your account? You can bind it again from that device.</translation>
    </message>
</context>
<context>
    <name>FloatingToolButton</name>
    <message>
        <source>Target Framerate: </source>
        <translation>Target Framerate: </translation>
    </message>
    <message>
        <source>Bitrate: </source>
        <translation>Bitrate: </translation>
    </message>
    <message>
        <source>Resolution: </source>
        <translation>Resolution: </translation>
    </message>
    <message>
        <source>Display mode: </source>
        <translation>Display mode: </translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>Displays</source>
        <translation>Displays</translation>
    </message>
    <message>
        <source>Switched to %1</source>
        <translation>Switched to %1</translation>
    </message>
    <message>
        <source>Smart Boost</source>
        <translation>Smart Boost</translation>
    </message>
    <message>
        <source>Target Framerate</source>
        <translation>Target Framerate</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>Bitrate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>Display Mode</source>
        <translation>Display Mode</translation>
    </message>
    <message>
        <source>Fit Window</source>
        <translation>Fit Window</translation>
    </message>
    <message>
        <source>Window resized to fit remote desktop</source>
        <translation>Window resized to fit remote desktop</translation>
    </message>
    <message>
        <source>Video Stats</source>
        <translation>Video Stats</translation>
    </message>
    <message>
        <source>Mute Audio</source>
        <translation>Mute Audio</translation>
    </message>
    <message>
        <source>Unmute Audio</source>
        <translation>Unmute Audio</translation>
    </message>
    <message>
        <source>Audio: Enabled</source>
        <translation>Audio: Enabled</translation>
    </message>
    <message>
        <source>Audio: Muted</source>
        <translation>Audio: Muted</translation>
    </message>
    <message>
        <source>Send Ctrl+Alt+Del</source>
        <translation>Send Ctrl+Alt+Del</translation>
    </message>
    <message>
        <source>Ctrl+Alt+Del sent</source>
        <translation>Ctrl+Alt+Del sent</translation>
    </message>
    <message>
        <source>Lock Screen</source>
        <translation>Lock Screen</translation>
    </message>
    <message>
        <source>Lock screen sent</source>
        <translation>Lock screen sent</translation>
    </message>
    <message>
        <source>Disable Privacy Screen</source>
        <translation>Disable Privacy Screen</translation>
    </message>
    <message>
        <source>Privacy Screen</source>
        <translation>Privacy Screen</translation>
    </message>
    <message>
        <source>Privacy Screen: On</source>
        <translation>Privacy Screen: On</translation>
    </message>
    <message>
        <source>Privacy Screen: Off</source>
        <translation>Privacy Screen: Off</translation>
    </message>
    <message>
        <source>Virtual Display</source>
        <translation>Virtual Display</translation>
    </message>
    <message>
        <source>Upload File</source>
        <translation>Upload File</translation>
    </message>
    <message>
        <source>Download File</source>
        <translation>Download File</translation>
    </message>
    <message>
        <source>Transfers</source>
        <translation>Transfers</translation>
    </message>
    <message>
        <source>Deactivate Emergency Stop</source>
        <translation>Deactivate Emergency Stop</translation>
    </message>
    <message>
        <source>Emergency Stop</source>
        <translation>Emergency Stop</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>Smart Boost: Off</source>
        <translation>Smart Boost: Off</translation>
    </message>
    <message>
        <source>Office</source>
        <translation>Office</translation>
    </message>
    <message>
        <source>Smart Boost: Office Mode</source>
        <translation>Smart Boost: Office Mode</translation>
    </message>
    <message>
        <source>Gaming</source>
        <translation>Gaming</translation>
    </message>
    <message>
        <source>Smart Boost: Gaming Mode</source>
        <translation>Smart Boost: Gaming Mode</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Fit to Screen</source>
        <translation>Fit to Screen</translation>
    </message>
    <message>
        <source>Original Size</source>
        <translation>Original Size</translation>
    </message>
    <message>
        <source>Stretch to Fill</source>
        <translation>Stretch to Fill</translation>
    </message>
    <message>
        <source>Show Mini Map</source>
        <translation>Show Mini Map</translation>
    </message>
    <message>
        <source>Creating virtual display: </source>
        <translation>Creating virtual display: </translation>
    </message>
    <message>
        <source>Removing virtual display #%1</source>
        <translation>Removing virtual display #%1</translation>
    </message>
    <message>
        <source>Remove #%1</source>
        <translation>Remove #%1</translation>
    </message>
    <message>
        <source>Add 3840×2160 @60Hz</source>
        <translation>Add 3840×2160 @60Hz</translation>
    </message>
    <message>
        <source>Add 2560×1440 @60Hz</source>
        <translation>Add 2560×1440 @60Hz</translation>
    </message>
    <message>
        <source>Add 1920×1080 @60Hz</source>
        <translation>Add 1920×1080 @60Hz</translation>
    </message>
    <message>
        <source>Add 1280×720 @60Hz</source>
        <translation>Add 1280×720 @60Hz</translation>
    </message>
    <message>
        <source>Remove All</source>
        <translation>Remove All</translation>
    </message>
    <message>
        <source>Removing all virtual displays</source>
        <translation>Removing all virtual displays</translation>
    </message>
    <message>
        <source>Session menu</source>
        <translation>Session menu</translation>
    </message>
    <message>
        <source>Ctrl+Alt+F12 opens this menu from the remote desktop</source>
        <translation>Ctrl+Alt+F12 opens this menu from the remote desktop</translation>
    </message>
</context>
<context>
    <name>LanguageManage</name>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>Log in</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>Enter your account and password.</source>
        <translation>Enter your account and password.</translation>
    </message>
    <message>
        <source>Enter your phone number and the code you received.</source>
        <translation>Enter your phone number and the code you received.</translation>
    </message>
    <message>
        <source>Enter your phone number.</source>
        <translation>Enter your phone number.</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>SMS code</source>
        <translation>SMS code</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>User name or phone number</source>
        <translation>User name or phone number</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>Phone number</translation>
    </message>
    <message>
        <source>Verification code</source>
        <translation>Verification code</translation>
    </message>
    <message>
        <source>6-digit code</source>
        <translation>6-digit code</translation>
    </message>
    <message>
        <source>Resend in %1s</source>
        <translation>Resend in %1s</translation>
    </message>
    <message>
        <source>Send code</source>
        <translation>Send code</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>Forgot password?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Enter the device ID of the remote device.</source>
        <translation>Enter the device ID of the remote device.</translation>
    </message>
    <message>
        <source>Enter the access code of the remote device.</source>
        <translation>Enter the access code of the remote device.</translation>
    </message>
    <message>
        <source>Already connected to %1</source>
        <translation>Already connected to %1</translation>
    </message>
    <message>
        <source>Connecting to %1...</source>
        <translation>Connecting to %1...</translation>
    </message>
    <message>
        <source>Failed to open the remote window</source>
        <translation>Failed to open the remote window</translation>
    </message>
    <message>
        <source>The web client address is not available yet.</source>
        <translation>The web client address is not available yet.</translation>
    </message>
    <message>
        <source>This link cannot be opened.</source>
        <translation>This link cannot be opened.</translation>
    </message>
    <message>
        <source>Initialization failed: </source>
        <translation>Initialization failed: </translation>
    </message>
    <message>
        <source>Error: </source>
        <translation>Error: </translation>
    </message>
    <message>
        <source>%1 (%2) wants to control this device. Allow it?</source>
        <translation>%1 (%2) wants to control this device. Allow it?</translation>
    </message>
    <message>
        <source>Someone</source>
        <translation>Someone</translation>
    </message>
    <message>
        <source>unknown address</source>
        <translation>unknown address</translation>
    </message>
    <message>
        <source>The remote-desktop engine speaks protocol version %1, this application %2. Please update.</source>
        <translation>The remote-desktop engine speaks protocol version %1, this application %2. Please update.</translation>
    </message>
    <message>
        <source>Logged in</source>
        <translation>Logged in</translation>
    </message>
    <message>
        <source>Logged out</source>
        <translation>Logged out</translation>
    </message>
    <message>
        <source>Remote Control</source>
        <translation>Remote Control</translation>
    </message>
    <message>
        <source>Device List</source>
        <translation>Device List</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Not logged in</source>
        <translation>Not logged in</translation>
    </message>
    <message>
        <source>Click to log in</source>
        <translation>Click to log in</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>Host: %1</source>
        <translation>Host: %1</translation>
    </message>
    <message>
        <source>Client: %1</source>
        <translation>Client: %1</translation>
    </message>
    <message>
        <source>Configure MCP clients (Ctrl+M)</source>
        <translation>Configure MCP clients (Ctrl+M)</translation>
    </message>
    <message>
        <source>Configure MCP clients</source>
        <translation>Configure MCP clients</translation>
    </message>
    <message numerus="yes">
        <source>MCP: HTTP, %n client(s)</source>
        <translation>
            <numerusform>MCP: HTTP, %n client</numerusform>
            <numerusform>MCP: HTTP, %n clients</numerusform>
        </translation>
    </message>
    <message>
        <source>MCP: HTTP, stopped</source>
        <translation>MCP: HTTP, stopped</translation>
    </message>
    <message>
        <source>MCP: stdio</source>
        <translation>MCP: stdio</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>Connection failed</translation>
    </message>
    <message>
        <source>Reconnecting</source>
        <translation>Reconnecting</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Update required</source>
        <translation>Update required</translation>
    </message>
    <message>
        <source>This version (%1) is no longer supported. Please install version %2 or later.</source>
        <translation>This version (%1) is no longer supported. Please install version %2 or later.</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>Server unavailable</source>
        <translation>Server unavailable</translation>
    </message>
    <message>
        <source>The server settings could not be loaded. Remote connections and your account may not work until the server can be reached.</source>
        <translation>The server settings could not be loaded. Remote connections and your account may not work until the server can be reached.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Incoming connection</source>
        <translation>Incoming connection</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>Allow</translation>
    </message>
    <message>
        <source>Refuse</source>
        <translation>Refuse</translation>
    </message>
    <message>
        <source>This page is not available in this build.</source>
        <translation>This page is not available in this build.</translation>
    </message>
    <message>
        <source>Account Settings</source>
        <translation>Account Settings</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
    <message>
        <source>Remark saved</source>
        <translation>Remark saved</translation>
    </message>
    <message>
        <source>The remark could not be saved: %1</source>
        <translation>The remark could not be saved: %1</translation>
    </message>
    <message>
        <source>Device removed</source>
        <translation>Device removed</translation>
    </message>
    <message>
        <source>The device could not be removed: %1</source>
        <translation>The device could not be removed: %1</translation>
    </message>
    <message>
        <source>Added to favorites</source>
        <translation>Added to favorites</translation>
    </message>
    <message>
        <source>The device could not be added to favorites: %1</source>
        <translation>The device could not be added to favorites: %1</translation>
    </message>
    <message>
        <source>Removed from favorites</source>
        <translation>Removed from favorites</translation>
    </message>
    <message>
        <source>The device could not be removed from favorites: %1</source>
        <translation>The device could not be removed from favorites: %1</translation>
    </message>
    <message>
        <source>File transfers with %1 failed: the session ended</source>
        <translation>File transfers with %1 failed: the session ended</translation>
    </message>
</context>
<context>
    <name>McpConfigPopup</name>
    <message>
        <source>%1 configured! Restart to apply.</source>
        <translation>%1 configured! Restart to apply.</translation>
    </message>
    <message>
        <source>Written to %1</source>
        <translation>Written to %1</translation>
    </message>
    <message>
        <source>Failed to write config. Copy manually.</source>
        <translation>Failed to write config. Copy manually.</translation>
    </message>
    <message>
        <source>Could not write %1</source>
        <translation>Could not write %1</translation>
    </message>
    <message>
        <source>%1 configuration copied</source>
        <translation>%1 configuration copied</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Copied</translation>
    </message>
    <message>
        <source>MCP Configuration</source>
        <translation>MCP Configuration</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Let AI assistants control remote devices through this application. Choose how the assistant reaches the MCP server, then configure your client.</source>
        <translation>Let AI assistants control remote devices through this application. Choose how the assistant reaches the MCP server, then configure your client.</translation>
    </message>
    <message>
        <source>stdio</source>
        <translation>stdio</translation>
    </message>
    <message>
        <source>HTTP</source>
        <translation>HTTP</translation>
    </message>
    <message>
        <source>The application runs the MCP server; clients connect to its address.</source>
        <translation>The application runs the MCP server; clients connect to its address.</translation>
    </message>
    <message>
        <source>The AI client starts the MCP server itself from this program:</source>
        <translation>The AI client starts the MCP server itself from this program:</translation>
    </message>
    <message numerus="yes">
        <source>Running · %n client(s) connected</source>
        <translation>
            <numerusform>Running · %n client connected</numerusform>
            <numerusform>Running · %n clients connected</numerusform>
        </translation>
    </message>
    <message>
        <source>Not running</source>
        <translation>Not running</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>Clients</source>
        <translation>Clients</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Auto configure</source>
        <translation>Auto configure</translation>
    </message>
    <message>
        <source>Copy the configuration for %1</source>
        <translation>Copy the configuration for %1</translation>
    </message>
    <message>
        <source>Configure %1 automatically</source>
        <translation>Configure %1 automatically</translation>
    </message>
    <message>
        <source>Copy %1</source>
        <translation>Copy %1</translation>
    </message>
</context>
<context>
    <name>RemoteControlPage</name>
    <message>
        <source>%1 copied</source>
        <translation>%1 copied</translation>
    </message>
    <message>
        <source>Access code refreshed</source>
        <translation>Access code refreshed</translation>
    </message>
    <message>
        <source>Error: </source>
        <translation>Error: </translation>
    </message>
    <message>
        <source>Remote Control</source>
        <translation>Remote Control</translation>
    </message>
    <message>
        <source>Allow remote control</source>
        <translation>Allow remote control</translation>
    </message>
    <message>
        <source>Give the ID and access code below to the person who connects to this device.</source>
        <translation>Give the ID and access code below to the person who connects to this device.</translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation>Device ID</translation>
    </message>
    <message>
        <source>Waiting for the host...</source>
        <translation>Waiting for the host...</translation>
    </message>
    <message>
        <source>Copy device ID</source>
        <translation>Copy device ID</translation>
    </message>
    <message>
        <source>Access code</source>
        <translation>Access code</translation>
    </message>
    <message>
        <source>Hide access code</source>
        <translation>Hide access code</translation>
    </message>
    <message>
        <source>Show access code</source>
        <translation>Show access code</translation>
    </message>
    <message>
        <source>Copy access code</source>
        <translation>Copy access code</translation>
    </message>
    <message>
        <source>Refresh access code</source>
        <translation>Refresh access code</translation>
    </message>
    <message>
        <source>Next refresh: %1</source>
        <translation>Next refresh: %1</translation>
    </message>
    <message>
        <source>Copy ID and code</source>
        <translation>Copy ID and code</translation>
    </message>
    <message>
        <source>Device ID and access code copied</source>
        <translation>Device ID and access code copied</translation>
    </message>
    <message>
        <source>Control a remote device</source>
        <translation>Control a remote device</translation>
    </message>
    <message>
        <source>Enter the ID and access code shown on the other device.</source>
        <translation>Enter the ID and access code shown on the other device.</translation>
    </message>
    <message>
        <source>Remote device ID</source>
        <translation>Remote device ID</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>A device ID has nine digits.</source>
        <translation>A device ID has nine digits.</translation>
    </message>
    <message>
        <source>Log in to keep favorites.</source>
        <translation>Log in to keep favorites.</translation>
    </message>
    <message>
        <source>Device removed</source>
        <translation>Device removed</translation>
    </message>
    <message>
        <source>The new access code could not be published, so it does not work yet: %1</source>
        <translation>The new access code could not be published, so it does not work yet: %1</translation>
    </message>
    <message>
        <source>Access code hidden</source>
        <translation>Access code hidden</translation>
    </message>
</context>
<context>
    <name>RemoteDesktopView</name>
    <message>
        <source>Drop files here to upload</source>
        <translation>Drop files here to upload</translation>
    </message>
    <message>
        <source>Waiting for video...</source>
        <translation>Waiting for video...</translation>
    </message>
    <message>
        <source>Remote desktop of %1</source>
        <translation>Remote desktop of %1</translation>
    </message>
</context>
<context>
    <name>RemoteDeviceSelector</name>
    <message>
        <source>Recent devices</source>
        <translation>Recent devices</translation>
    </message>
    <message>
        <source>No recent devices</source>
        <translation>No recent devices</translation>
    </message>
    <message>
        <source>Remove from favorites</source>
        <translation>Remove from favorites</translation>
    </message>
    <message>
        <source>Add to favorites</source>
        <translation>Add to favorites</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
</context>
<context>
    <name>RemoteTab</name>
    <message>
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Video information is unavailable</source>
        <translation>Video information is unavailable</translation>
    </message>
    <message>
        <source>Resolution: %1 × %2
Frame rate: %3 fps</source>
        <translation>Resolution: %1 × %2
Frame rate: %3 fps</translation>
    </message>
    <message>
        <source>Close session</source>
        <translation>Close session</translation>
    </message>
</context>
<context>
    <name>RemoteTabBar</name>
    <message>
        <source>Auto-hide tab bar</source>
        <translation>Auto-hide tab bar</translation>
    </message>
    <message>
        <source>Keep tab bar visible</source>
        <translation>Keep tab bar visible</translation>
    </message>
</context>
<context>
    <name>RemoteWindow</name>
    <message>
        <source>Palvane - Remote Desktop</source>
        <translation>Palvane - Remote Desktop</translation>
    </message>
    <message>
        <source>Emergency stop deactivated</source>
        <translation>Emergency stop deactivated</translation>
    </message>
    <message>
        <source>Emergency stop activated - all AI operations halted</source>
        <translation>Emergency stop activated - all AI operations halted</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>File deleted</source>
        <translation>File deleted</translation>
    </message>
    <message>
        <source>Upload complete: %1</source>
        <translation>Upload complete: %1</translation>
    </message>
    <message>
        <source>Upload failed: %1</source>
        <translation>Upload failed: %1</translation>
    </message>
    <message>
        <source>Download complete: %1</source>
        <translation>Download complete: %1</translation>
    </message>
    <message>
        <source>Download failed: %1</source>
        <translation>Download failed: %1</translation>
    </message>
    <message>
        <source>Emergency stop activated: </source>
        <translation>Emergency stop activated: </translation>
    </message>
    <message>
        <source>Select Files to Upload</source>
        <translation>Select Files to Upload</translation>
    </message>
    <message>
        <source>File Transfers</source>
        <translation>File Transfers</translation>
    </message>
    <message>
        <source>No Transfers</source>
        <translation>No Transfers</translation>
    </message>
    <message>
        <source>Use the menu to upload or download files</source>
        <translation>Use the menu to upload or download files</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>Delete File</source>
        <translation>Delete File</translation>
    </message>
    <message>
        <source>Clear Completed</source>
        <translation>Clear Completed</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>SettingsPage</name>
    <message>
        <source>Server removed. Restart to apply changes.</source>
        <translation>Server removed. Restart to apply changes.</translation>
    </message>
    <message>
        <source>Skills directory removed</source>
        <translation>Skills directory removed</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Security</translation>
    </message>
    <message>
        <source>Access Code Auto-Refresh</source>
        <translation>Access Code Auto-Refresh</translation>
    </message>
    <message>
        <source>Automatically refresh access code at intervals</source>
        <translation>Automatically refresh access code at intervals</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>1 Minute (Debug)</source>
        <translation>1 Minute (Debug)</translation>
    </message>
    <message>
        <source>30 Minutes</source>
        <translation>30 Minutes</translation>
    </message>
    <message>
        <source>2 Hours</source>
        <translation>2 Hours</translation>
    </message>
    <message>
        <source>6 Hours</source>
        <translation>6 Hours</translation>
    </message>
    <message>
        <source>12 Hours</source>
        <translation>12 Hours</translation>
    </message>
    <message>
        <source>24 Hours</source>
        <translation>24 Hours</translation>
    </message>
    <message>
        <source>Auto Privacy Screen</source>
        <translation>Auto Privacy Screen</translation>
    </message>
    <message>
        <source>Automatically black out the physical screen when a remote client connects</source>
        <translation>Automatically black out the physical screen when a remote client connects</translation>
    </message>
    <message>
        <source>Lock device when remote sessions end</source>
        <translation>Lock device when remote sessions end</translation>
    </message>
    <message>
        <source>Lock this device when the last remote session ends, including unexpected disconnections</source>
        <translation>Lock this device when the last remote session ends, including unexpected disconnections</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>Signaling Server</source>
        <translation>Signaling Server</translation>
    </message>
    <message>
        <source>Configure the signaling server address for remote connections.</source>
        <translation>Configure the signaling server address for remote connections.</translation>
    </message>
    <message>
        <source>Current:</source>
        <translation>Current:</translation>
    </message>
    <message>
        <source>ws://signal.example.com:8000</source>
        <translation>ws://signal.example.com:8000</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Server URL must start with ws:// or wss://</source>
        <translation>Server URL must start with ws:// or wss://</translation>
    </message>
    <message>
        <source>Server URL updated. Restart to apply changes.</source>
        <translation>Server URL updated. Restart to apply changes.</translation>
    </message>
    <message>
        <source>API Key</source>
        <translation>API Key</translation>
    </message>
    <message>
        <source>If your signaling server has API Key protection enabled, enter the key here. No recompilation needed.</source>
        <translation>If your signaling server has API Key protection enabled, enter the key here. No recompilation needed.</translation>
    </message>
    <message>
        <source>Enter API Key</source>
        <translation>Enter API Key</translation>
    </message>
    <message>
        <source>API Key updated. Restart to apply changes.</source>
        <translation>API Key updated. Restart to apply changes.</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>API Key cleared. Restart to apply changes.</source>
        <translation>API Key cleared. Restart to apply changes.</translation>
    </message>
    <message>
        <source>API Key is configured (%1 characters)</source>
        <translation>API Key is configured (%1 characters)</translation>
    </message>
    <message>
        <source>TURN/STUN Servers</source>
        <translation>TURN/STUN Servers</translation>
    </message>
    <message>
        <source>TURN Server</source>
        <translation>TURN Server</translation>
    </message>
    <message>
        <source>STUN Server</source>
        <translation>STUN Server</translation>
    </message>
    <message>
        <source>No custom servers configured</source>
        <translation>No custom servers configured</translation>
    </message>
    <message>
        <source>Add TURN Server</source>
        <translation>Add TURN Server</translation>
    </message>
    <message>
        <source>turn:turn.example.com:3478</source>
        <translation>turn:turn.example.com:3478</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Username</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>TURN server added. Restart to apply changes.</source>
        <translation>TURN server added. Restart to apply changes.</translation>
    </message>
    <message>
        <source>Invalid server URL format</source>
        <translation>Invalid server URL format</translation>
    </message>
    <message>
        <source>Add STUN Server</source>
        <translation>Add STUN Server</translation>
    </message>
    <message>
        <source>stun:stun.example.org:19302</source>
        <translation>stun:stun.example.org:19302</translation>
    </message>
    <message>
        <source>STUN server added. Restart to apply changes.</source>
        <translation>STUN server added. Restart to apply changes.</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Language updated. Restart to apply changes.</source>
        <translation>Language updated. Restart to apply changes.</translation>
    </message>
    <message>
        <source>Video Codec</source>
        <translation>Video Codec</translation>
    </message>
    <message>
        <source>Preferred video codec for remote connections</source>
        <translation>Preferred video codec for remote connections</translation>
    </message>
    <message>
        <source>Video codec updated. Effective on next connection.</source>
        <translation>Video codec updated. Effective on next connection.</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Theme</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Dark</translation>
    </message>
    <message>
        <source>Launch at Startup</source>
        <translation>Launch at Startup</translation>
    </message>
    <message>
        <source>Automatically start the application when you log in</source>
        <translation>Automatically start the application when you log in</translation>
    </message>
    <message>
        <source>AI</source>
        <translation>AI</translation>
    </message>
    <message>
        <source>Skills</source>
        <translation>Skills</translation>
    </message>
    <message>
        <source>Enable host-side skill execution for remote tool operations</source>
        <translation>Enable host-side skill execution for remote tool operations</translation>
    </message>
    <message>
        <source>Skills enabled</source>
        <translation>Skills enabled</translation>
    </message>
    <message>
        <source>Skills disabled</source>
        <translation>Skills disabled</translation>
    </message>
    <message>
        <source>Operation Confirmation</source>
        <translation>Operation Confirmation</translation>
    </message>
    <message>
        <source>How to handle high-risk operation requests from AI agent</source>
        <translation>How to handle high-risk operation requests from AI agent</translation>
    </message>
    <message>
        <source>Manual Confirm</source>
        <translation>Manual Confirm</translation>
    </message>
    <message>
        <source>Auto Approve</source>
        <translation>Auto Approve</translation>
    </message>
    <message>
        <source>Operations will be auto-approved</source>
        <translation>Operations will be auto-approved</translation>
    </message>
    <message>
        <source>Operations require manual confirmation</source>
        <translation>Operations require manual confirmation</translation>
    </message>
    <message>
        <source>Skills Directories</source>
        <translation>Skills Directories</translation>
    </message>
    <message>
        <source>Built-in skills are loaded from the installation directory. Add extra directories below.</source>
        <translation>Built-in skills are loaded from the installation directory. Add extra directories below.</translation>
    </message>
    <message>
        <source>No extra directories configured</source>
        <translation>No extra directories configured</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Skills directory is already in the list</source>
        <translation>Skills directory is already in the list</translation>
    </message>
    <message>
        <source>Skills directory added. Skill host will reload.</source>
        <translation>Skills directory added. Skill host will reload.</translation>
    </message>
</context>
<context>
    <name>TrustConfirmationDialog</name>
    <message>
        <source>Operation Confirmation Required</source>
        <translation>Operation Confirmation Required</translation>
    </message>
    <message>
        <source>Tool:</source>
        <translation>Tool:</translation>
    </message>
    <message>
        <source>Device:</source>
        <translation>Device:</translation>
    </message>
    <message>
        <source>Risk:</source>
        <translation>Risk:</translation>
    </message>
    <message numerus="yes">
        <source>%n more request(s) waiting</source>
        <translation>
            <numerusform>%n more request waiting</numerusform>
            <numerusform>%n more requests waiting</numerusform>
        </translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Reject</translation>
    </message>
    <message>
        <source>Approve</source>
        <translation>Approve</translation>
    </message>
    <message>
        <source>The agent asks to loosen its trust policy, so that more of its calls run without asking you. Below: the policy now in force and the one it asks for.</source>
        <translation>The agent asks to loosen its trust policy, so that more of its calls run without asking you. Below: the policy now in force and the one it asks for.</translation>
    </message>
    <message>
        <source>The agent waits for your answer and cannot give it itself. Only you, here, or another client with full control can approve it. Rejecting, or letting the time run out, stops the call.</source>
        <translation>The agent waits for your answer and cannot give it itself. Only you, here, or another client with full control can approve it. Rejecting, or letting the time run out, stops the call.</translation>
    </message>
    <message>
        <source>Tool: %1, device: %2, risk: %3</source>
        <translation>Tool: %1, device: %2, risk: %3</translation>
    </message>
    <message numerus="yes">
        <source>%n second(s) left</source>
        <translation>
            <numerusform>%n second left</numerusform>
            <numerusform>%n seconds left</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tessaly::ClientManager</name>
    <message>
        <source>Authentication failed</source>
        <translation>Authentication failed</translation>
    </message>
    <message>
        <source>Channel error</source>
        <translation>Channel error</translation>
    </message>
    <message>
        <source>Connection timeout</source>
        <translation>Connection timeout</translation>
    </message>
    <message>
        <source>Network error</source>
        <translation>Network error</translation>
    </message>
    <message>
        <source>Connection failed (error code: %1)</source>
        <translation>Connection failed (error code: %1)</translation>
    </message>
</context>
<context>
    <name>tessaly::CloudRealtimeSync</name>
    <message>
        <source>the service did not answer</source>
        <translation>the service did not answer</translation>
    </message>
    <message>
        <source>the device list is larger than %1</source>
        <translation>the device list is larger than %1</translation>
    </message>
    <message>
        <source>the connection was lost</source>
        <translation>the connection was lost</translation>
    </message>
    <message>
        <source>Device sync failed: %1. Retrying.</source>
        <translation>Device sync failed: %1. Retrying.</translation>
    </message>
    <message>
        <source>the service refused it (%1)</source>
        <translation>the service refused it (%1)</translation>
    </message>
    <message>
        <source>the device list arrived incomplete or out of order</source>
        <translation>the device list arrived incomplete or out of order</translation>
    </message>
    <message>
        <source>the device list is larger than %1 devices</source>
        <translation>the device list is larger than %1 devices</translation>
    </message>
    <message>
        <source>the device list came in more than %1 pages</source>
        <translation>the device list came in more than %1 pages</translation>
    </message>
</context>
<context>
    <name>tessaly::HostManager</name>
    <message>
        <source>Unknown Device</source>
        <translation>Unknown Device</translation>
    </message>
    <message>
        <source>Remote Device %1</source>
        <translation>Remote Device %1</translation>
    </message>
</context>
<context>
    <name>tessaly::MainController</name>
    <message>
        <source>Never</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>Connection failed</translation>
    </message>
    <message>
        <source>Reconnecting (attempt %1)</source>
        <translation>Reconnecting (attempt %1)</translation>
    </message>
    <message>
        <source>, retry in %1s</source>
        <translation>, retry in %1s</translation>
    </message>
    <message>
        <source>Device ID: %1
Access Code: %2</source>
        <translation>Device ID: %1
Access Code: %2</translation>
    </message>
</context>
<context>
    <name>tessaly::PresetManager</name>
    <message>
        <source>Unable to connect to server for %1 minutes</source>
        <translation>Unable to connect to server for %1 minutes</translation>
    </message>
</context>
<context>
    <name>tessaly::SystemTrayManager</name>
    <message>
        <source>Show</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Palvane</source>
        <translation>Palvane</translation>
    </message>
    <message>
        <source>Palvane is still running in the background.</source>
        <translation>Palvane is still running in the background.</translation>
    </message>
</context>
<context>
    <name>tessaly::TransferListModel</name>
    <message>
        <source>The session ended before the transfer finished</source>
        <translation>The session ended before the transfer finished</translation>
    </message>
</context>
<context>
    <name>FileDialog</name>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>File name</translation>
    </message>
</context>
</TS>
