/*
 * The panel's only way to Photoshop: a thin layer over the host's native object.
 * Outside Photoshop (a plain browser, while styling the page) every call reports "not connected".
 */
var Bridge = (function () {
    'use strict';

    var host = window.__adobe_cep__;

    function connected() {
        return !!host;
    }

    // ExtendScript string literal. Everything outside printable ASCII is escaped so the text
    // survives whatever encoding the host uses for the script.
    function quote(text) {
        var result = '"';
        for (var i = 0; i < text.length; i++) {
            var ch = text.charAt(i);
            var code = text.charCodeAt(i);
            if (ch === '"' || ch === '\\') {
                result += '\\' + ch;
            } else if (code < 0x20 || code > 0x7e) {
                result += '\\u' + ('000' + code.toString(16)).slice(-4);
            } else {
                result += ch;
            }
        }
        return result + '"';
    }

    function literal(value) {
        if (typeof value === 'number') {
            return isFinite(value) ? String(value) : '0';
        }
        if (typeof value === 'boolean') {
            return value ? 'true' : 'false';
        }
        return quote(String(value));
    }

    // Calls a function of jsx/hostscript.jsx; callback receives its string result, or null
    // when there is no host to ask.
    function call(name, args, callback) {
        if (!host) {
            window.setTimeout(function () { callback(null); }, 0);
            return;
        }
        var literals = [];
        for (var i = 0; i < args.length; i++) {
            literals.push(literal(args[i]));
        }
        host.evalScript(name + '(' + literals.join(', ') + ')', function (result) {
            callback(typeof result === 'string' ? result : String(result));
        });
    }

    function environment() {
        if (!host) {
            return null;
        }
        try {
            return JSON.parse(host.getHostEnvironment());
        } catch (e) {
            return null;
        }
    }

    function onThemeChange(handler) {
        if (host) {
            host.addEventListener('com.adobe.csxs.events.ThemeColorChanged', handler);
        }
    }

    return {
        connected: connected,
        quote: quote,
        call: call,
        environment: environment,
        onThemeChange: onThemeChange
    };
}());
