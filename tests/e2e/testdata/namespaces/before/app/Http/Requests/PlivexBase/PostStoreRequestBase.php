<?php

namespace App\Http\Requests\PlivexBase;

abstract class PostStoreRequestBase
{
}
