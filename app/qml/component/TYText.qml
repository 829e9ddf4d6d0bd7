import QtQuick

// Themed text: a step of the type ramp and a colour role instead of a pixel size and a colour.
Text {
    id: root

    enum Type {
        Caption,
        Body,
        Subtitle,
        BodyLarge,
        Title,
        Heading
    }

    enum ColorRole {
        Primary,
        Secondary,
        Disabled,
        OnPrimary,
        Custom
    }

    property int type: TYText.Type.Body
    property int colorRole: TYText.ColorRole.Primary
    property color customColor: Theme.text
    property bool mono: false

    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    // Shown as it stands; a caller that wants markup sets textFormat itself.
    textFormat: Text.PlainText
    font.family: mono ? Theme.fontFamilyMono : Theme.fontFamily
    font.pixelSize: {
        switch (type) {
        case TYText.Type.Caption: return Theme.fontSizeSmall
        case TYText.Type.Subtitle: return Theme.fontSizeLarge
        case TYText.Type.BodyLarge: return Theme.fontSizeXLarge
        case TYText.Type.Title: return Theme.fontSizeTitle
        case TYText.Type.Heading: return Theme.fontSizeHeading
        default: return Theme.fontSizeMedium
        }
    }
    font.weight: type === TYText.Type.Title ? Theme.fontWeightDemiBold
               : type === TYText.Type.Heading ? Font.Bold : Font.Normal
    color: {
        switch (colorRole) {
        case TYText.ColorRole.Secondary: return Theme.textMuted
        case TYText.ColorRole.Disabled: return Theme.disabledText
        case TYText.ColorRole.OnPrimary: return Theme.textOnPrimary
        case TYText.ColorRole.Custom: return customColor
        default: return Theme.text
        }
    }
}
