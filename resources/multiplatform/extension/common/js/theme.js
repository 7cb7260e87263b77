/*
 * Follows Photoshop's interface brightness: the panel takes the host's panel colour and, on the
 * two darker settings, the rules of css/dark.css.
 */
var Theme = (function () {
    'use strict';

    function skin() {
        var environment = Bridge.environment();
        return environment && environment.appSkinInfo;
    }

    function apply() {
        var info = skin();
        var background = info && info.panelBackgroundColor && info.panelBackgroundColor.color;
        var body = document.body;
        if (!background) {
            return;
        }
        var red = Math.round(background.red);
        var green = Math.round(background.green);
        var blue = Math.round(background.blue);
        body.style.backgroundColor = 'rgb(' + red + ', ' + green + ', ' + blue + ')';
        if (0.299 * red + 0.587 * green + 0.114 * blue < 128) {
            body.classList.add('dark');
        } else {
            body.classList.remove('dark');
        }
        if (info.baseFontSize) {
            body.style.fontSize = info.baseFontSize + 'px';
        }
    }

    function start() {
        apply();
        Bridge.onThemeChange(apply);
    }

    return { start: start };
}());
