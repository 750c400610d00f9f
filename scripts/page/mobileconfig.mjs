// The device configuration profile the public site offers: one home-screen
// web clip that opens the application at the page's origin.
const escapeXml = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

export function mobileconfig(origin, iconPng) {
  const icon = iconPng.toString('base64').replace(/.{1,68}/g, '\t\t\t$&\n');
  return `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
\t<key>PayloadContent</key>
\t<array>
\t\t<dict>
\t\t\t<key>FullScreen</key>
\t\t\t<true/>
\t\t\t<key>Icon</key>
\t\t\t<data>
${icon}\t\t\t</data>
\t\t\t<key>IsRemovable</key>
\t\t\t<true/>
\t\t\t<key>Label</key>
\t\t\t<string>Orvanta</string>
\t\t\t<key>PayloadDescription</key>
\t\t\t<string>Orvanta Business Management System Web App</string>
\t\t\t<key>PayloadDisplayName</key>
\t\t\t<string>Orvanta Web Clip</string>
\t\t\t<key>PayloadIdentifier</key>
\t\t\t<string>com.orvanta.app.webclip</string>
\t\t\t<key>PayloadType</key>
\t\t\t<string>com.apple.webClip.managed</string>
\t\t\t<key>PayloadUUID</key>
\t\t\t<string>a3c9e4b1-8d2f-4e9b-9c7a-1f8d9e0b2c3d</string>
\t\t\t<key>PayloadVersion</key>
\t\t\t<integer>1</integer>
\t\t\t<key>Precomposed</key>
\t\t\t<true/>
\t\t\t<key>URL</key>
\t\t\t<string>${escapeXml(origin)}/app/</string>
\t\t</dict>
\t</array>
\t<key>PayloadDisplayName</key>
\t<string>Orvanta Web App</string>
\t<key>PayloadIdentifier</key>
\t<string>com.orvanta.app.profile</string>
\t<key>PayloadOrganization</key>
\t<string>Orvanta</string>
\t<key>PayloadRemovalDisallowed</key>
\t<false/>
\t<key>PayloadType</key>
\t<string>Configuration</string>
\t<key>PayloadUUID</key>
\t<string>b4d0f5c2-9e3a-5f0c-ad8b-2e9ea1c3d4e5</string>
\t<key>PayloadVersion</key>
\t<integer>1</integer>
</dict>
</plist>
`;
}
