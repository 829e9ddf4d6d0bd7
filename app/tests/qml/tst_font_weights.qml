import QtQuick
import QtTest
import Tessaly 1.0

// Semi-bold text draws heavier than regular text in both scripts the application shows, Chinese
// included, whose face has only a regular and a bold weight (there DemiBold came out regular).
TestCase {
    id: testCase

    name: "FontWeights"
    width: 600
    height: 200
    visible: true
    when: windowShown

    Component {
        id: textComponent
        Text {
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeLarge
            color: "black"
        }
    }

    // The darkness a text leaves on the white window, summed over its pixels.
    function ink(item) {
        var image = grabImage(item)
        var sum = 0
        for (var x = 0; x < image.width; ++x) {
            for (var y = 0; y < image.height; ++y) {
                var c = image.pixel(x, y)
                sum += 1 - (c.r + c.g + c.b) / 3
            }
        }
        return sum
    }

    function test_semi_bold_is_heavier_data() {
        return [
            { tag: "chinese", text: "远程桌面连接", sample: "中" },
            { tag: "latin", text: "Remote Desktop", sample: "A" }
        ]
    }

    function test_semi_bold_is_heavier(data) {
        var weight = FontWeights.demiBold(Theme.fontFamily, data.sample)
        var regular = createTemporaryObject(textComponent, testCase, { text: data.text, "font.weight": Font.Normal })
        var semi = createTemporaryObject(textComponent, testCase, { text: data.text, y: 60, "font.weight": weight })
        waitForRendering(semi)
        var light = ink(regular)
        var heavy = ink(semi)
        verify(light > 0)
        verify(heavy > light * 1.15, "semi-bold (" + weight + ") draws " + heavy.toFixed(0) + ", regular "
               + light.toFixed(0))
    }
}
